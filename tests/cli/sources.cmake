list(APPEND VOFTP_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voCliArgumentMaskTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliDocsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliExitCodesTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliGlobTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliListingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliNameCheckTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliNetrcTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliProgressTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliSettingsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliUrlTest.cpp
)
list(APPEND VOFTP_INTEGRATION_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voCliCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliExitCodesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliFixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliLsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliMessagesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliMirrorLinksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliMirrorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliMirrorVerifyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliProxyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliTerminalTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliTransferTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCliVerifyTest.cpp
)
