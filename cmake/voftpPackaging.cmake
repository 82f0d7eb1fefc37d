# Debian packages made by CPack (`cpack -G DEB` in a build folder; scripts/make-packages.sh
# makes them from a clean tree). Each package is one install component:
#   lib     libvoftp0      the shared library
#   dev     libvoftp-dev   headers, the static library and the shared one's link, CMake
#                          package, pkg-config file
#   cli     voftp          the command line, its man page and shell completions
#   client  voftp-client   the window, its desktop entry, icon and AppStream metainfo
# Run-time dependencies come from dpkg-shlibdeps; only libvoftp-dev names the development
# packages it needs by hand, since its headers and static library need them to build with.

set(CPACK_PACKAGE_NAME voftp)
set(CPACK_PACKAGE_VENDOR "voftp developers")
set(CPACK_PACKAGE_CONTACT "voftp developers <maintainers@voftp.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dev)
if(VOFTP_SHARED)
  list(APPEND CPACK_COMPONENTS_ALL lib)
endif()
if(TARGET voftp_cli)
  list(APPEND CPACK_COMPONENTS_ALL cli)
endif()
if(TARGET voftp-client)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/voftpStripPackagedBinaries.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE voftp)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Which component holds the shared library, so that dpkg-shlibdeps can look into it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libvoftp${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The loader's cache is brought up to date by libc's trigger. (CPack also writes an
# ldconfig call into postinst and postrm for any library under /usr/lib.)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
# Control files get the modes Debian wants, whatever the checkout gave them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A description is its synopsis, then its text; CPack indents the lines and turns an empty
# one into the paragraph mark.
set(CPACK_COMPONENT_LIB_DESCRIPTION "FTP and FTPS client library
libvoftp is a C++20 library of FTP and FTPS client components: connections
over plain TCP, TLS (OpenSSL) and SOCKS 4, 4a and 5, HTTP CONNECT proxies
with Basic, Digest, NTLM and Negotiate, and the FTP client itself with
listings, resumed transfers and checksums.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvoftp-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libvoftp${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libssl-dev (>= 3), libfmt-dev, libkrb5-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION "FTP and FTPS client library - development files
libvoftp is a C++20 library of FTP and FTPS client components: connections
over plain TCP, TLS (OpenSSL) and SOCKS, HTTP CONNECT proxies, and the FTP
client.

This package holds the headers, the static library, the CMake package
(find_package(voftp)) and the pkg-config file (voftp.pc).")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME voftp)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DESCRIPTION "FTP and FTPS client for the command line
voftp lists, downloads, uploads and mirrors files on FTP and FTPS servers
with curl-style URLs and exit codes: resumed transfers, progress, every TLS
option, SOCKS and HTTP CONNECT proxies, and an lftp-style mirror over several
connections. Data goes to standard output, messages to standard error.")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME voftp-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "FTP and FTPS client for the desktop
voftp-client is a Qt window for FTP and FTPS servers: log in over plain FTP
or TLS, browse folders, download and upload with resume, rename and delete,
and watch every command and reply. Certificates trusted once are remembered,
and passwords are kept in the desktop keyring.")

# Each package's copyright and Debian changelog, for the packages only (EXCLUDE_FROM_ALL:
# a plain `cmake --install` leaves them out).
set(VOFTP_DEB_SOURCE voftp)
execute_process(COMMAND date -u -d ${VOFTP_RELEASE_DATE} -R OUTPUT_VARIABLE VOFTP_RELEASE_DATE_RFC2822
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND gzip -9nkf ${changelog}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(voftp_deb_changelog ALL DEPENDS ${changelog}.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
