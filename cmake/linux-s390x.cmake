# Cross-build for Linux s390x (big-endian) with g++-s390x-linux-gnu; programs run here under
# qemu-s390x.
set(LINUX_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
