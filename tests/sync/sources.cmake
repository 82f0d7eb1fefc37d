list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEngineCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncLocalTreeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncNamesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncPolicyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncWorkersTest.cpp
)
list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEngineServersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncExistingTest.cpp
)
