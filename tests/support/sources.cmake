list(APPEND VOFTP_TEST_SUPPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voDanteServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFakeFtpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFakeHttpProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpProxyServers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpServers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voGssAcceptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voLoopbackPeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voLoopbackSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voOpenSslServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voPortLease.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voProxyServers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voServerFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocksPeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTestCertificates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTestProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsTestPeers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTunnelRelay.cpp
)
list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFakeFtpServerTest.cpp
)
list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voPortLeaseTest.cpp
)
