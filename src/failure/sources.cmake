# src/failure (see src/sources.cmake): the failure value, its kinds, each platform's system texts,
# and the Windows kinds' table, which is data and tested on every platform.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/io_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_error_${COLORPATCH_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_error_kinds.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/failure_kind_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_failure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_error_${COLORPATCH_PLATFORM}_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_error_kinds_test.cpp
)
