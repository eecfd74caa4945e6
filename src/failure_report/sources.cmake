# src/failure_report in its three layers, each using only those below it (see src/sources.cmake):
# value/ (the failure, its kinds, the system texts, the write loop), streams/ (the two standard
# streams), and the report and quoting here on top.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/value/failure_kind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/io_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/system_error_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/windows_error_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/write_all.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/console_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/line_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/standard_stream_system_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/standard_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quote.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/value/failure_kind_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/windows_error_kinds_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value/write_all_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/console_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/line_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/standard_streams_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_report_${COLORPATCH_PLATFORM}_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quote_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "posix")
  list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/value/errno_kinds_posix.cpp)
  list(APPEND COLORPATCH_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/value/errno_kinds_posix_test.cpp)
else()
  list(APPEND COLORPATCH_UNIT_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/streams/standard_stream_system_windows_test.cpp)
endif()
