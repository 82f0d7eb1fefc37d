list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voFtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpChecksumReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpDataCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpEprtArgument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpEpsvReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileFacts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpFileInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpMlsd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTimeValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voFtpUtils.cpp
)
