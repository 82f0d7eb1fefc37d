list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtpAbortTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileFactsIntegrationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpIpV6Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingServersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpProxyServersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpRefusedTransferTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpServerHangUpTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpServersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpThroughHttpProxyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTlsAndSocksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpsTrustedAuthoritiesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpProxyIntegrationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocksIntegrationTest.cpp
)
