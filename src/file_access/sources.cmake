# src/file_access (see src/sources.cmake). The input buffer's memory on POSIX uses Linux's own
# call, mremap.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_access_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_all.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_whole_output.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/input_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_arguments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_all_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_buffer_windows.cpp)
  list(APPEND COLORPATCH_UNIT_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/file_access_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_buffer_windows_test.cpp
  )
else()
  list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_buffer_linux.cpp)
endif()
