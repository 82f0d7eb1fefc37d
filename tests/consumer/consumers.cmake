# Builds and runs tests/consumer against an installed or unpacked copy of the library, for
# check.cmake (an install into a scratch prefix) and packages.cmake (the unpacked packages).
# Expects SOURCE_DIR, CXX_COMPILER, VERSION and, in a sanitizer build, SANITIZE_FLAGS. A
# failure removes SCRATCH_DIR first when it is set.

function(voftp_stop text)
  if(SCRATCH_DIR)
    file(REMOVE_RECURSE ${SCRATCH_DIR})
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

function(voftp_fail what rc out)
  voftp_stop("${what} failed (${rc}):\n${out}")
endfunction()

# The program must load the library of its variant: libvoftp.so.0 exactly when shared.
function(voftp_check_linkage program variant)
  execute_process(COMMAND readelf -d ${program} OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "[libvoftp.so.0]" needed)
  if((variant STREQUAL "shared") EQUAL (needed EQUAL -1))
    voftp_stop("${program} links the wrong library (${variant} wanted):\n${dynamic}")
  endif()
endfunction()

function(voftp_run_consumer program)
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc OR NOT out MATCHES "consumer ok")
    voftp_fail("running ${program}" "${rc}" "${out}")
  endif()
endfunction()

# find_package(voftp) under PREFIX, static or shared; RUN_EXAMPLE also runs the README
# example against pyftpdlib.
function(voftp_check_cmake_consumer prefix build variant run_example)
  set(use_static OFF)
  if(variant STREQUAL "static")
    set(use_static ON)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -Dvoftp_USE_STATIC_LIBS=${use_static}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    voftp_fail("configuring the ${variant} consumer" "${rc}" "${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    voftp_fail("building the ${variant} consumer" "${rc}" "${out}")
  endif()
  voftp_check_linkage(${build}/ftp_example ${variant})
  voftp_run_consumer(${build}/voftp_consumer)
  if(run_example)
    execute_process(COMMAND /usr/bin/python3 ${SOURCE_DIR}/tests/consumer/run_example.py ${build}/ftp_example
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(rc OR NOT out MATCHES "example ok")
      voftp_fail("the README example with the ${variant} library" "${rc}" "${out} ${err}")
    endif()
  endif()
endfunction()

# The consumer compiled by hand with what `pkg-config voftp` says, from the voftp.pc in
# PCDIR: against the shared library, and with --static against the static one (which needs
# the private requirements to be right).
function(voftp_check_pkgconfig_consumer pcdir build)
  set(pkgconfig ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} pkg-config)
  execute_process(COMMAND ${pkgconfig} --modversion voftp OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT version STREQUAL VERSION)
    voftp_stop("pkg-config names version '${version}', the build ${VERSION}")
  endif()
  execute_process(COMMAND ${pkgconfig} --variable=libdir voftp OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY ${build})
  foreach(variant shared static)
    set(static_flag "")
    set(link_start "")
    set(link_end "")
    if(variant STREQUAL "static")
      set(static_flag --static)
      set(link_start -Wl,-Bstatic)
      set(link_end -Wl,-Bdynamic)
    endif()
    execute_process(COMMAND ${pkgconfig} --cflags voftp OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${pkgconfig} ${static_flag} --libs-only-L voftp OUTPUT_VARIABLE dirs
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${pkgconfig} ${static_flag} --libs-only-l --libs-only-other voftp OUTPUT_VARIABLE libs
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(rc)
      voftp_stop("pkg-config ${static_flag} --libs voftp failed")
    endif()
    # -lvoftp alone is linked statically; what the library needs stays shared.
    separate_arguments(cflags UNIX_COMMAND "${cflags}")
    separate_arguments(dirs UNIX_COMMAND "${dirs}")
    separate_arguments(libs UNIX_COMMAND "${libs}")
    list(REMOVE_ITEM libs -lvoftp)
    set(program ${build}/consumer-${variant})
    execute_process(COMMAND ${CXX_COMPILER} -std=c++20 ${SANITIZE_FLAGS} "-DPACKAGE_VERSION=\"${version}\"" ${cflags}
      ${SOURCE_DIR}/tests/consumer/main.cpp -o ${program} ${dirs} ${link_start} -lvoftp ${link_end} ${libs}
      -Wl,-rpath,${libdir}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
      voftp_fail("compiling the consumer with pkg-config (${variant})" "${rc}" "${out}")
    endif()
    voftp_check_linkage(${program} ${variant})
    voftp_run_consumer(${program})
  endforeach()
endfunction()
