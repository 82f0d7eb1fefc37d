list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtils.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/engine.cmake)
