list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFirewallUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClient.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/commandclient.cmake)
