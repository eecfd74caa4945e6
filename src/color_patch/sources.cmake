# src/color_patch (see src/sources.cmake). color_patch.cpp holds find_color_offset, which picks one of
# the searches: the portable one (signature_search_portable.cpp), built everywhere and picked away
# from x86, or the SSE2 and AVX2 ones (signature_search_x86.cpp), built for x86 processors only,
# where they define COLORPATCH_X86_SEARCH.
list(APPEND COLORPATCH_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/color_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search_portable.cpp
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  list(APPEND COLORPATCH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_search_x86.cpp)
  list(APPEND COLORPATCH_CORE_DEFINITIONS COLORPATCH_X86_SEARCH)
endif()
list(APPEND COLORPATCH_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/color_patch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_search_test.cpp
)
