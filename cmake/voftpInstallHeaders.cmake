# Copies the library's public headers (never the private *_p.h ones, nothing of the
# desktop client or the command line) from VOFTP_HEADER_SOURCE to VOFTP_HEADER_DESTINATION,
# prefixing their includes of each other with "voftp/".
file(GLOB_RECURSE headers RELATIVE ${VOFTP_HEADER_SOURCE} ${VOFTP_HEADER_SOURCE}/*.h)
foreach(header IN LISTS headers)
  if(header MATCHES "_p\\.h$" OR header MATCHES "^(app|cli)/")
    continue()
  endif()
  file(READ ${VOFTP_HEADER_SOURCE}/${header} text)
  string(REGEX REPLACE "#include \"([a-z]+/vo[A-Za-z0-9_]+\\.h)\"" "#include \"voftp/\\1\"" text "${text}")
  set(target ${VOFTP_HEADER_DESTINATION}/${header})
  message(STATUS "Installing: ${target}")
  file(WRITE ${target} "${text}")
endforeach()
