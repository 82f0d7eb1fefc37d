list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voTcpClientTest.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/commandclient.cmake)
