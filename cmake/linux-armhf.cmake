# Cross-build for Linux 32-bit ARM (hard-float) with g++-arm-linux-gnueabihf; programs run here
# under qemu-arm.
set(LINUX_CROSS_PROCESSOR arm)
set(LINUX_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
