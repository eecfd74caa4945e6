# src/main (see src/sources.cmake): the run in the library; the platform's entry and the program's
# operator new on their own, for executables only. The entry's test starts the built tool, so the
# test build gives it the path.
list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
set(COLORPATCH_ENTRY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/main_${COLORPATCH_PLATFORM}.cpp)
set(COLORPATCH_OPERATOR_NEW_SOURCE ${CMAKE_CURRENT_LIST_DIR}/operator_new.cpp)
list(APPEND COLORPATCH_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/operator_new_test.cpp)
if(COLORPATCH_PLATFORM STREQUAL "windows")
  list(APPEND COLORPATCH_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/main_windows_test.cpp)
endif()
