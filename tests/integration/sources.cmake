include(${CMAKE_CURRENT_LIST_DIR}/ftp.cmake)
