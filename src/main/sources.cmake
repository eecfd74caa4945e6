# src/main (see src/sources.cmake): the run in the library, the platform's entry on its own. The
# entry's test starts the built tool, so the test build gives it the path.
list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
set(COLORPATCH_ENTRY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/main_${COLORPATCH_PLATFORM}.cpp)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND COLORPATCH_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/main_windows_test.cpp)
endif()
