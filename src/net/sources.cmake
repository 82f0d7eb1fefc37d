list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voBandwidthPacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voIpAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voNetworkStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voOperationClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voReceiveLowWater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocketUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocks.cpp
)
