list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voCertificateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCipherOrderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCryptHashTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSspiTlsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsStreamReceiveTest.cpp
)
list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voSspiTlsOpenSslTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsStreamProgressTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCertificateVerificationTest.cpp
)
