# src/color_patch: COLOR_PATCH_SOURCES, COLOR_PATCH_DEFINITIONS and COLOR_PATCH_TESTS (see
# src/sources.cmake). The SSE2 and AVX2 searches are built for x86 processors only, where they
# define COLORPATCH_X86_SEARCH; elsewhere find_color_offset is the portable search.
set(COLOR_PATCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/color_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search.cpp
)
set(COLOR_PATCH_DEFINITIONS)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  list(APPEND COLOR_PATCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_search_x86.cpp)
  list(APPEND COLOR_PATCH_DEFINITIONS COLORPATCH_X86_SEARCH)
endif()
set(COLOR_PATCH_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/color_patch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search_test.cpp
)
