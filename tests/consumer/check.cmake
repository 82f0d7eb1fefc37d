# Installs the built library into a scratch prefix, then configures, builds and runs
# tests/consumer against it with find_package(voftp): once against the static library and,
# when it was built (SHARED), once against the shared one.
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

set(variants static)
if(SHARED)
  list(APPEND variants shared)
endif()
foreach(variant IN LISTS variants)
  set(build ${WORK_DIR}/build-${variant})
  set(use_static OFF)
  if(variant STREQUAL "static")
    set(use_static ON)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -Dvoftp_USE_STATIC_LIBS=${use_static}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "configuring the ${variant} consumer failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "building the ${variant} consumer failed: ${rc}")
  endif()
  # The program must load the library of its variant (and only then run what it needs).
  execute_process(COMMAND readelf -d ${build}/ftp_example OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "[libvoftp.so.0]" needed)
  if((variant STREQUAL "shared") EQUAL (needed EQUAL -1))
    message(FATAL_ERROR "the ${variant} consumer links the wrong library:\n${dynamic}")
  endif()
  execute_process(COMMAND ${build}/voftp_consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc OR NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "the ${variant} consumer did not run: ${rc} ${out}")
  endif()
  execute_process(COMMAND /usr/bin/python3 ${SOURCE_DIR}/tests/consumer/run_example.py ${build}/ftp_example
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(rc OR NOT out MATCHES "example ok")
    message(FATAL_ERROR "the README example did not work with the ${variant} library: ${rc} ${out} ${err}")
  endif()
endforeach()
