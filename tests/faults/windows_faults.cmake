# The Windows fault matrix: a copy of the tool linked from its own entry object and library with
# the fault shim's object, which takes over the tool's KERNEL32 import pointers. Only this test
# build links the shim; colorpatch.exe holds none of it.
enable_language(C)

# An object file, not a library: from a library the linker would take the import library's own
# pointers first and leave the shim out.
add_executable(colorpatch_faults ${CMAKE_CURRENT_LIST_DIR}/windows_fault_shim.c
                                 $<TARGET_OBJECTS:colorpatch_entry>)
target_link_libraries(colorpatch_faults PRIVATE colorpatch_core)
target_link_options(colorpatch_faults PRIVATE -municode)
set_target_properties(colorpatch_faults PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)

# The rows on xdist's workers, as many as cores up to eight (-n auto, tests/conftest.py).
add_test(NAME windows_fault_matrix
  COMMAND ${COLORPATCH_PYTEST} ${CMAKE_CURRENT_LIST_DIR}/windows_fault_matrix.py -n auto
          --binary $<TARGET_FILE:colorpatch_faults> --shipped $<TARGET_FILE:colorpatch>
          --runner ${PROJECT_SOURCE_DIR}/tools/wine-run --nm ${CMAKE_NM} --objdump ${CMAKE_OBJDUMP})
set_tests_properties(windows_fault_matrix PROPERTIES LABELS faults TIMEOUT 300)
