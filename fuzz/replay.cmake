# The seed corpora replayed in every test run: each target's entry linked with a small driver
# (replay_main.cpp) in place of libFuzzer, built by the project's own compiler, and fed every file
# of fuzz/corpus/<target>/ (listed again at each build) by the CTest test fuzz_replay_<target>,
# labelled fuzz. Included by the top CMakeLists.txt when tests are on; the libFuzzer build is
# fuzz/CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
# The targets that split their input with FuzzedDataProvider, a plain header that clang ships.
set(COLORPATCH_FUZZ_TARGETS_WITH_PROVIDER color_patch console_text line_buffer)

# The header is that of the libFuzzer build's compiler (fuzz/run_libfuzzer.sh names it), in the
# resource folder that the compiler itself names. Sets COLORPATCH_FUZZED_DATA_PROVIDER to its path,
# or COLORPATCH_NO_FUZZED_DATA_PROVIDER to why there is none.
function(colorpatch_find_fuzzed_data_provider compiler)
  set(COLORPATCH_FUZZED_DATA_PROVIDER "" PARENT_SCOPE)
  unset(compiler_path)
  find_program(compiler_path ${compiler} NO_CACHE)
  if(NOT compiler_path)
    set(COLORPATCH_NO_FUZZED_DATA_PROVIDER
        "${compiler} is missing, whose FuzzedDataProvider.h it needs (tools/install-deps.sh fuzz)"
        PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${compiler_path} -print-resource-dir OUTPUT_VARIABLE resource_dir
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(header ${resource_dir}/include/fuzzer/FuzzedDataProvider.h)
  if(NOT status EQUAL 0 OR resource_dir STREQUAL "")
    set(COLORPATCH_NO_FUZZED_DATA_PROVIDER
        "${compiler} -print-resource-dir named no folder (status ${status})" PARENT_SCOPE)
  elseif(NOT EXISTS ${header})
    set(COLORPATCH_NO_FUZZED_DATA_PROVIDER
        "${header} is missing (Debian: libclang-rt-16-dev; tools/install-deps.sh fuzz)"
        PARENT_SCOPE)
  else()
    set(COLORPATCH_FUZZED_DATA_PROVIDER ${header} PARENT_SCOPE)
  endif()
endfunction()

colorpatch_find_fuzzed_data_provider(clang++-16)
# The header alone is copied into the build tree: clang's include folder also holds clang's own
# builtin headers, which must not stand before the compiler's.
set(COLORPATCH_FUZZ_REPLAY_INCLUDE ${CMAKE_BINARY_DIR}/fuzz_replay/include)
if(COLORPATCH_FUZZED_DATA_PROVIDER)
  configure_file(${COLORPATCH_FUZZED_DATA_PROVIDER}
                 ${COLORPATCH_FUZZ_REPLAY_INCLUDE}/fuzzer/FuzzedDataProvider.h COPYONLY)
endif()

add_library(fuzz_replay_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
foreach(target IN LISTS COLORPATCH_FUZZ_TARGETS)
  set(test fuzz_replay_${target})
  if(target IN_LIST COLORPATCH_FUZZ_TARGETS_WITH_PROVIDER AND NOT COLORPATCH_FUZZED_DATA_PROVIDER)
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo
             "skipped: ${COLORPATCH_NO_FUZZED_DATA_PROVIDER}")
    set_tests_properties(${test} PROPERTIES LABELS fuzz SKIP_REGULAR_EXPRESSION "^skipped: "
                         TIMEOUT 60)
    continue()
  endif()
  add_executable(${test} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp)
  target_link_libraries(${test} PRIVATE fuzz_replay_main colorpatch_core)
  target_include_directories(${test} SYSTEM PRIVATE ${COLORPATCH_FUZZ_REPLAY_INCLUDE})
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz_replay)
  file(GLOB corpus LIST_DIRECTORIES false CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_LIST_DIR}/corpus/${target}/*)
  list(SORT corpus)
  if(NOT corpus)
    message(FATAL_ERROR "fuzz/corpus/${target}/ holds no seed")
  endif()
  add_test(NAME ${test} COMMAND ${test} ${corpus})
  math(EXPR replay_timeout "60 * ${COLORPATCH_TIMEOUT_SCALE}")
  set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT ${replay_timeout})
endforeach()
