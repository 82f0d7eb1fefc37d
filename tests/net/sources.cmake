list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voBandwidthPacerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voConnectionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voIpAddressTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voNetworkStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voOperationTimeOutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voReceiveIntoFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voReceiveLowWaterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voReceiveWritesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSendFromFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocksTest.cpp
)
