list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voComponentTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voDateTimeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMessageLoopTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocketApiTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStringListTest.cpp
)
