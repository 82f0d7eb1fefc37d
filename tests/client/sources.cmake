list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voHttpProxyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTlsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpCommandClientTest.cpp
)
list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTlsOpenSslTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTlsTrustTest.cpp
)
