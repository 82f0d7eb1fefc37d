list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpEplfFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpLineStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpListingParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpMvsFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpNetWareFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpOs2FileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTransferState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUnixVariantFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpVmsFileInfo.cpp
)
