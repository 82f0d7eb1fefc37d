list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtpChecksumReplyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpCommandMaskTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpDataCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpEprtArgumentTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpEpsvReplyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileFactsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingFormatsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpMlsdTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpOperationTimeOutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpRepliesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpReplyWaitTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTimeValueTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtilsTest.cpp
)
