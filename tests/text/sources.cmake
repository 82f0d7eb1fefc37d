list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voEncoderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voInflateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStreamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTranslatorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUtilsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voZLibStreamsTest.cpp
)
