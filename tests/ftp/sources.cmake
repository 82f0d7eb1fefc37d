list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpOperationTimeOutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpRepliesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtilsTest.cpp
)
