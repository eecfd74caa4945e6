# After each run of this build's tests, CTest lists the skipped ones, each with why and the group of
# tools/install-deps.sh that brings what it needs: skipped_tests.py, from the JUnit results that the
# run writes into RESULTS_DIR, as the test presets do, as the post-test command of the build's
# CTestCustom.cmake (CTest runs it after every run, ctest -N too; it prints nothing without them).
function(colorpatch_list_skipped_tests results_dir)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/skipped_tests.py)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestCustom.cmake @ONLY CONTENT [=[
# Written by CMake (tests/readme/skipped_tests.cmake). Read by CTest at the start of each run.
if(NOT DEFINED ENV{COLORPATCH_LISTING_TESTS})
  string(TIMESTAMP colorpatch_run_start "%s.%f" UTC)
  set(CTEST_CUSTOM_POST_TEST "\"@Python3_EXECUTABLE@\" \"@script@\" --since ${colorpatch_run_start} --results \"@results_dir@\" --ctest \"@CMAKE_CTEST_COMMAND@\"")
endif()
]=])
endfunction()
