list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voHeaderFieldList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpAuth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpAuthSchemes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voHttpUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voPercentEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSspiAuth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voUriUtils.cpp
)
