# Every source of the tool and of its unit tests, each listed once in its folder's sources.cmake.
# Included by the tool's build (CMakeLists.txt, whose tests/ uses the lists too) and by the fuzz build
# (fuzz/CMakeLists.txt). COLORPATCH_PLATFORM picks the platform files: posix (Linux, whose own calls
# are in *_linux.cpp) or windows.
#
# Sets COLORPATCH_CORE_SOURCES (everything but the entry), COLORPATCH_ENTRY_SOURCE (the entry's
# main), COLORPATCH_OPERATOR_NEW_SOURCE (the global operator new family, compiled into each
# executable that has it, never into a library), COLORPATCH_CORE_DEFINITIONS (compile definitions
# that go with the sources) and COLORPATCH_UNIT_TESTS; each folder's file appends to them.
if(NOT COLORPATCH_PLATFORM MATCHES "^(posix|windows)$")
  message(FATAL_ERROR "COLORPATCH_PLATFORM must be posix or windows, not '${COLORPATCH_PLATFORM}'")
endif()

set(COLORPATCH_CORE_SOURCES)
set(COLORPATCH_CORE_DEFINITIONS)
set(COLORPATCH_UNIT_TESTS)
include(${CMAKE_CURRENT_LIST_DIR}/text/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/color_patch/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/failure/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/streams/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/file_access/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/main/sources.cmake)
