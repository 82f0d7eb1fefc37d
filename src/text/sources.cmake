list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voTranslator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUtils.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/codecs.cmake)
