# src/main: MAIN_SOURCES (the run), MAIN_ENTRY_SOURCE (the platform's main), MAIN_OPERATOR_NEW_SOURCE
# (the program's operator new, for executables only) and MAIN_TESTS (see src/sources.cmake). The
# entry's test starts the built tool, so the test build gives it the path.
set(MAIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
set(MAIN_ENTRY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/main_${COLORPATCH_PLATFORM}.cpp)
set(MAIN_OPERATOR_NEW_SOURCE ${CMAKE_CURRENT_LIST_DIR}/operator_new.cpp)
set(MAIN_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/operator_new_test.cpp
)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND MAIN_TESTS ${CMAKE_CURRENT_LIST_DIR}/main_windows_test.cpp)
endif()
