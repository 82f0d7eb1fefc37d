# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): the static library loses its
# debugging information, as Debian's own tools strip it; CPACK_STRIP_FILES leaves archives
# alone.
file(GLOB_RECURSE archives ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a)
foreach(archive IN LISTS archives)
  execute_process(COMMAND strip --strip-debug --enable-deterministic-archives ${archive} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
