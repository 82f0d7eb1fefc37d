# The desktop client's tests; built by src/app/CMakeLists.txt when Qt 6 is found.
list(APPEND VOFTP_APP_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voAppTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voAppUnitsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCertificateDecisionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voDemoServerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voDialogsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFakePasswordStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFileZillaImportTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFolderTransferTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormLinksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormLoginTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormTestUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormTransferTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMainFormTlsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voOverwritePolicyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voPanesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voPyFtpdVariant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voQtMessageLoopTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voScreenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voScriptedDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSilentServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSiteManagerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSiteStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTransferQueueTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTransferRateTest.cpp
)
