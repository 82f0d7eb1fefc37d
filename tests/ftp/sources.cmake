list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpRepliesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingFormatsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtilsTest.cpp
)
