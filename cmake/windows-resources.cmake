# colorpatch.exe's resources: the application manifest and the version information, filled in
# from the project's version; and the entry through wmain, with the words as the C runtime splits
# them.
set(COLORPATCH_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(COLORPATCH_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(COLORPATCH_COPYRIGHT "Copyright (c) 2026 The colorpatch developers. MIT License.")
set(COLORPATCH_MANIFEST ${CMAKE_BINARY_DIR}/colorpatch.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/main/windows/colorpatch.manifest ${COLORPATCH_MANIFEST}
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/main/windows/colorpatch.rc.in
               ${CMAKE_BINARY_DIR}/colorpatch.rc @ONLY)
target_sources(colorpatch PRIVATE ${CMAKE_BINARY_DIR}/colorpatch.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/colorpatch.rc APPEND PROPERTY OBJECT_DEPENDS
             ${COLORPATCH_MANIFEST})
target_link_options(colorpatch PRIVATE -municode)
