list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voHeaderFieldListTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpAuthSchemesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpAuthTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpHeaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpUtilsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voPercentEncoderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSspiAuthTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUriUtilsTest.cpp
)
