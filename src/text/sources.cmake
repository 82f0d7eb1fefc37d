list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voChecksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHuffman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voInflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTranslator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voZLibBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voZLibBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voZLibStreams.cpp
)
