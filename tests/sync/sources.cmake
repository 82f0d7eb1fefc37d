list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEngineCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncPolicyTest.cpp
)
