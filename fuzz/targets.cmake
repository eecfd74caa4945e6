# The fuzz targets: each is fuzz/<target>_fuzz.cpp with its seed corpus in fuzz/corpus/<target>/.
# One list for the libFuzzer build (fuzz/CMakeLists.txt), its runs (libfuzzer_tests.cmake) and the
# corpus replays (replay.cmake).
set(COLORPATCH_FUZZ_TARGETS parse_color color_patch quote utf console_text line_buffer)
