list(APPEND VOFTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/voComponent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voDateTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voMessageLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSocketApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSplicePipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voStringList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voSystemError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTextCase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voTickCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voVersion.cpp
)
