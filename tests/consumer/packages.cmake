# Makes the Debian packages of the build in BINARY_DIR with its own CPack configuration,
# unpacks them with dpkg -x into a throw-away root (nothing is installed), and checks what
# a user gets: the packages' dependencies (from dpkg-shlibdeps) and files, `voftp --version`
# run from the root, tests/consumer built against the unpacked libvoftp-dev with CMake
# (shared and static) and with pkg-config, and the desktop entry and metainfo validated.
# Everything happens in a folder of its own under the temporary folder, removed at the end.
include(${CMAKE_CURRENT_LIST_DIR}/consumers.cmake)
execute_process(COMMAND mktemp -d /tmp/voftp-packages-test.XXXXXX OUTPUT_VARIABLE SCRATCH_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(debs ${SCRATCH_DIR}/debs)
set(root ${SCRATCH_DIR}/root)

execute_process(COMMAND cpack -G DEB -B ${debs} --config ${BINARY_DIR}/CPackConfig.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  voftp_fail("cpack" "${rc}" "${out}")
endif()

# Each package: its name, what its Depends must name, and files it must hold.
set(major ${VERSION})
string(REGEX REPLACE "\\..*" "" major "${VERSION}")
set(packages "libvoftp${major}" libvoftp-dev voftp)
set(libvoftp${major}_depends "libssl3" "libc6")
set(libvoftp${major}_files "usr/lib/libvoftp.so.${VERSION}" "usr/share/doc/libvoftp${major}/copyright")
set(libvoftp-dev_depends "libvoftp${major} (= ${VERSION})" "libssl-dev")
set(libvoftp-dev_files "usr/lib/libvoftp.a" "usr/lib/libvoftp.so" "usr/lib/pkgconfig/voftp.pc"
  "usr/lib/cmake/voftp/voftpConfigVersion.cmake" "usr/include/voftp/ftp/voFtp.h" "usr/include/voftp/platform/voExport.h")
set(voftp_depends "libssl3" "libfmt9")
set(voftp_files "usr/bin/voftp" "usr/share/man/man1/voftp.1.gz" "usr/share/bash-completion/completions/voftp"
  "usr/share/zsh/vendor-completions/_voftp")
if(CLIENT)
  list(APPEND packages voftp-client)
  set(voftp-client_depends "libqt6widgets6")
  set(voftp-client_files "usr/bin/voftp-client" "usr/share/applications/org.voftp.Client.desktop"
    "usr/share/metainfo/org.voftp.Client.metainfo.xml" "usr/share/man/man1/voftp-client.1.gz"
    "usr/share/icons/hicolor/scalable/apps/org.voftp.Client.svg"
    "usr/share/icons/hicolor/48x48/apps/org.voftp.Client.png" "usr/share/icons/hicolor/256x256/apps/org.voftp.Client.png")
endif()
foreach(package IN LISTS packages)
  file(GLOB deb ${debs}/${package}_${VERSION}_*.deb)
  if(NOT deb)
    voftp_stop("cpack made no ${package} package:\n${out}")
  endif()
  execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends)
  foreach(needed IN LISTS ${package}_depends)
    string(FIND "${depends}" "${needed}" at)
    if(at EQUAL -1)
      voftp_stop("${package} does not depend on ${needed}: Depends: ${depends}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg -x ${deb} ${root} RESULT_VARIABLE rc ERROR_VARIABLE out)
  if(rc)
    voftp_fail("dpkg -x ${deb}" "${rc}" "${out}")
  endif()
  foreach(file IN LISTS ${package}_files)
    if(NOT EXISTS ${root}/${file})
      execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing)
      voftp_stop("${package} lacks ${file}:\n${listing}")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${root}/usr/bin/voftp --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR NOT out MATCHES "^voftp ${VERSION}\n")
  voftp_fail("the unpacked voftp --version" "${rc}" "${out}")
endif()

voftp_check_cmake_consumer(${root}/usr ${SCRATCH_DIR}/cmake-shared shared FALSE)
voftp_check_cmake_consumer(${root}/usr ${SCRATCH_DIR}/cmake-static static FALSE)
voftp_check_pkgconfig_consumer(${root}/usr/lib/pkgconfig ${SCRATCH_DIR}/pkgconfig)

if(CLIENT)
  execute_process(COMMAND desktop-file-validate ${root}/usr/share/applications/org.voftp.Client.desktop
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc OR out)
    voftp_fail("desktop-file-validate" "${rc}" "${out}")
  endif()
  execute_process(COMMAND appstreamcli validate --no-net --pedantic ${root}/usr/share/metainfo/org.voftp.Client.metainfo.xml
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    voftp_fail("appstreamcli validate" "${rc}" "${out}")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH_DIR})
