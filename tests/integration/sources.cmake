include(${CMAKE_CURRENT_LIST_DIR}/socks.cmake)
