# src/text (see src/sources.cmake): UTF-8, UTF-16, the Unicode properties and the quoted form.
# unicode_tables.inc, which unicode_properties.cpp includes, is written by
# tools/generate_unicode_tables.js.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/quote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
)
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/quote_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_properties_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
)
