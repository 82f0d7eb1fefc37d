# Installs the built library into a scratch prefix, then builds and runs tests/consumer
# against it: with find_package(voftp) against the static library and, when it was built
# (SHARED), the shared one, and with pkg-config.
include(${CMAKE_CURRENT_LIST_DIR}/consumers.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# The installed command line names the same version, without a subcommand.
execute_process(COMMAND ${prefix}/bin/voftp --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "^voftp ${VERSION}\nlibvoftp ${VERSION}\nOpenSSL ")
  message(FATAL_ERROR "voftp --version: ${rc} ${out}")
endif()

voftp_check_cmake_consumer(${prefix} ${WORK_DIR}/build-static static TRUE)
if(SHARED)
  voftp_check_cmake_consumer(${prefix} ${WORK_DIR}/build-shared shared TRUE)
  voftp_check_pkgconfig_consumer(${prefix}/${LIBDIR}/pkgconfig ${WORK_DIR}/pkgconfig)
endif()
