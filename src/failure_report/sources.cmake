# src/failure_report and its streams/: FAILURE_REPORT_SOURCES and FAILURE_REPORT_TESTS (see
# src/sources.cmake).
set(FAILURE_REPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/errno_kinds_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_kind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_error_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_error_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/console_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/line_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/standard_stream_system_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/standard_streams.cpp
)
set(FAILURE_REPORT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/errno_kinds_${COLORPATCH_PLATFORM}_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_kind_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quote_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_error_${COLORPATCH_PLATFORM}_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_error_kinds_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_all_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/console_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/line_buffer_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND FAILURE_REPORT_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/streams/standard_stream_system_windows_test.cpp)
endif()
