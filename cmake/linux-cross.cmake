# Shared part of the Linux cross toolchains: set LINUX_CROSS_PROCESSOR (aarch64, s390x, arm), and
# LINUX_CROSS_TRIPLET where Debian's name for the target is not <processor>-linux-gnu
# (arm-linux-gnueabihf), then include this. Debian's <triplet> compilers build for the target;
# qemu-<processor> runs its programs here, with -L so that it finds the target's loader and
# libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LINUX_CROSS_PROCESSOR})

if(NOT LINUX_CROSS_TRIPLET)
  set(LINUX_CROSS_TRIPLET ${LINUX_CROSS_PROCESSOR}-linux-gnu)
endif()
# C as well: GoogleTest's project enables it.
set(CMAKE_C_COMPILER ${LINUX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_PROGRAM qemu-${LINUX_CROSS_PROCESSOR})
if(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${LINUX_CROSS_TRIPLET})
endif()
