include(${CMAKE_CURRENT_LIST_DIR}/commandclient.cmake)
