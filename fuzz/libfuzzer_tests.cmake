# The libFuzzer runs as tests of a native Linux build, labelled libfuzzer: libfuzzer_build builds
# the targets of this folder with clang 16 into the build's libfuzzer/ folder, then each target
# runs for 30 seconds from its seed corpus (libfuzzer_<target>). Skipped without clang 16.
set(LIBFUZZER_DIR ${CMAKE_BINARY_DIR}/libfuzzer)
set(LIBFUZZER_RUN ${CMAKE_CURRENT_LIST_DIR}/run_libfuzzer.sh)

add_test(NAME libfuzzer_build COMMAND bash ${LIBFUZZER_RUN} build ${LIBFUZZER_DIR})
set_tests_properties(libfuzzer_build PROPERTIES
  LABELS libfuzzer SKIP_RETURN_CODE 77 TIMEOUT 900 PROCESSORS 8 FIXTURES_SETUP libfuzzer)

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(target IN LISTS COLORPATCH_FUZZ_TARGETS)
  add_test(NAME libfuzzer_${target} COMMAND bash ${LIBFUZZER_RUN} run ${LIBFUZZER_DIR} ${target} 30)
  set_tests_properties(libfuzzer_${target} PROPERTIES
    LABELS libfuzzer SKIP_RETURN_CODE 77 TIMEOUT 300 FIXTURES_REQUIRED libfuzzer)
endforeach()
