# Under wine (tools/wine-run, the Windows build's emulator), every test run ends with wine_stop,
# which ends the prefix's server and its services once all other tests of the run are done (the
# server would otherwise stay 30 s after the last program), so that the run leaves no process
# behind. Every test requires it, so that any selection of tests ends with it, wine's own or not:
# listing the unit tests starts wine too. Included by the top CMakeLists.txt before the tests.
set(COLORPATCH_WINE_FIXTURE "")
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "tools/wine-run$")
  set(COLORPATCH_WINE_FIXTURE wine)
  add_test(NAME wine_stop COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-run --stop)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
endif()

# Makes every test of the calling folder so far require the wine fixture, where there is one.
# Tests that GoogleTest discovers when the tests run take it through their PROPERTIES.
function(colorpatch_tests_end_with_wine_stop)
  if(NOT COLORPATCH_WINE_FIXTURE)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_stop)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED ${COLORPATCH_WINE_FIXTURE})
  endif()
endfunction()
