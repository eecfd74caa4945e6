# src/text (see src/sources.cmake). unicode_tables.inc, which unicode_properties.cpp includes, is
# written by tools/generate_unicode_tables.js.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/unicode_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/unicode_properties_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
)
