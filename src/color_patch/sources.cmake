# src/color_patch: COLOR_PATCH_SOURCES and COLOR_PATCH_TESTS (see src/sources.cmake).
set(COLOR_PATCH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/color_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search.cpp
)
set(COLOR_PATCH_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/color_patch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search_test.cpp
)
