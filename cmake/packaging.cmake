# Installation and packages. `cmake --install` puts the tool, its manual page, the README and the
# licence in the usual places; `cpack` makes a .deb on Linux and a .zip on Windows.
include(GNUInstallDirs)

set(COLORPATCH_MAINTAINER "The colorpatch developers <colorpatch@example.org>"
    CACHE STRING "Maintainer named in the packages")

if(WIN32)
  # A zip that unpacks to one folder: the program, the README and the licence side by side.
  install(TARGETS colorpatch RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS colorpatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/colorpatch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME colorpatch)
set(CPACK_PACKAGE_VENDOR "The colorpatch developers")
set(CPACK_PACKAGE_CONTACT "${COLORPATCH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a binary file with one RGBA color replaced")
set(CPACK_PACKAGE_DESCRIPTION
    "colorpatch writes a new copy of a file in which the four-byte RGBA color that
follows a fixed 24-byte signature is replaced by a color given on the command
line. The input file is never changed and an existing file is never written
over; the exit status tells a script what happened.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Debian: colorpatch_<version>_<arch>.deb, the architecture from dpkg, the library dependencies
# (libc6, libstdc++6, libgcc-s1) worked out by dpkg-shlibdeps from the binary itself.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COLORPATCH_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
