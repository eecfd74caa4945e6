# Cross-build for Linux arm64 with g++-aarch64-linux-gnu; programs run here under qemu-aarch64.
set(LINUX_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
