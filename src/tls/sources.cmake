list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voCertificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCertificateStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCipherOrder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCryptAPI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCryptHash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voCryptUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voOpenSslVersion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSspi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSspiTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsContexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTlsStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voVerifyStatus.cpp
)
