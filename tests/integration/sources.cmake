include(${CMAKE_CURRENT_LIST_DIR}/socks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ftp.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/httpproxy.cmake)
