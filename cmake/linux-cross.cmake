# Shared part of the Linux cross toolchains: set LINUX_CROSS_PROCESSOR (aarch64, s390x, arm), and
# LINUX_CROSS_TRIPLET where Debian's name for the target is not <processor>-linux-gnu
# (arm-linux-gnueabihf), then include this. Debian's <triplet> compilers build for the target;
# qemu-<processor> runs its programs here, with -L so that it finds the target's loader and
# libraries. The libraries' folder is also named first in the program's LD_LIBRARY_PATH: the loader
# otherwise reads this system's /etc/ld.so.cache, which names the target's libraries of Debian's
# multiarch packages (libc6:arm64, say) where they are installed, and with a C library of another
# build than the cross loader's the unit tests' death tests hung.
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
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${LINUX_CROSS_TRIPLET}
                                    -E LD_LIBRARY_PATH=/usr/${LINUX_CROSS_TRIPLET}/lib)
endif()
