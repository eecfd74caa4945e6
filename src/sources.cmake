# Every source of the tool and of its unit tests, each listed once in its folder's sources.cmake.
# Included by the tool's build (CMakeLists.txt, whose tests/ uses the lists too) and by the fuzz build
# (fuzz/CMakeLists.txt). COLORPATCH_PLATFORM, posix or windows, picks the platform files.
#
# Sets COLORPATCH_CORE_SOURCES (everything but the entry), COLORPATCH_ENTRY_SOURCE (the entry's
# main), COLORPATCH_OPERATOR_NEW_SOURCE (the global operator new family, compiled into each
# executable that has it, never into a library), COLORPATCH_CORE_DEFINITIONS (compile definitions
# that go with the sources) and COLORPATCH_UNIT_TESTS.
if(NOT COLORPATCH_PLATFORM MATCHES "^(posix|windows)$")
  message(FATAL_ERROR "COLORPATCH_PLATFORM must be posix or windows, not '${COLORPATCH_PLATFORM}'")
endif()

set(COLORPATCH_CORE_SOURCES)
set(COLORPATCH_CORE_DEFINITIONS)
set(COLORPATCH_UNIT_TESTS)
foreach(folder text color_patch failure_report file_access main)
  include(${CMAKE_CURRENT_LIST_DIR}/${folder}/sources.cmake)
  string(TOUPPER ${folder} prefix)
  list(APPEND COLORPATCH_CORE_SOURCES ${${prefix}_SOURCES})
  list(APPEND COLORPATCH_CORE_DEFINITIONS ${${prefix}_DEFINITIONS})
  list(APPEND COLORPATCH_UNIT_TESTS ${${prefix}_TESTS})
endforeach()
set(COLORPATCH_ENTRY_SOURCE ${MAIN_ENTRY_SOURCE})
set(COLORPATCH_OPERATOR_NEW_SOURCE ${MAIN_OPERATOR_NEW_SOURCE})
