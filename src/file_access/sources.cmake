# src/file_access: FILE_ACCESS_SOURCES and FILE_ACCESS_TESTS (see src/sources.cmake).
set(FILE_ACCESS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_access_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_buffer_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_all.cpp
)
set(FILE_ACCESS_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/file_system_calls_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_arguments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_all_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND FILE_ACCESS_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/file_access_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_buffer_windows_test.cpp
  )
endif()
