list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voSyncDownloadFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEnginePlan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncEngineRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncExisting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncLocalTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncPolicy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncUploadFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSyncWorkers.cpp
)
