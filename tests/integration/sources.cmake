include(${CMAKE_CURRENT_LIST_DIR}/httpproxy.cmake)
