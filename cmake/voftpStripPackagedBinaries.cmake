# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS), after it stripped the programs and
# the shared library: the static library loses its debugging information, which
# CPACK_STRIP_FILES leaves in archives, and every binary the compiler's .comment section,
# as Debian's own tools do.
file(GLOB_RECURSE files ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(binary IN LISTS files)
  if(IS_SYMLINK ${binary} OR NOT binary MATCHES "(/bin/[^/]+|\\.so\\.[0-9.]+|\\.a)$")
    continue()
  endif()
  set(debug "")
  if(binary MATCHES "\\.a$")
    set(debug --strip-debug)
  endif()
  execute_process(COMMAND strip ${debug} --remove-section=.comment --enable-deterministic-archives ${binary}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
