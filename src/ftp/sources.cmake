list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTransferState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtils.cpp
)
