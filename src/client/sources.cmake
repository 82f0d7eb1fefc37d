list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFirewallUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpCommandClient.cpp
)
