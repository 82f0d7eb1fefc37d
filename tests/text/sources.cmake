list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voTranslatorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUtilsTest.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/codecs.cmake)
