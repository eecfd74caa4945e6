# src/streams (see src/sources.cmake): the one write loop, each platform's one write call (the file
# sink) and the two standard streams over them.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/write_all.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_sink_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_stream_system_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/byte_sink_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_all_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_sink_${COLORPATCH_PLATFORM}_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_streams_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND COLORPATCH_UNIT_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/standard_stream_system_windows_test.cpp)
endif()
