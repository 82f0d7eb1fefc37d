list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voHttpProxyIntegrationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpThroughHttpProxyTest.cpp
)
