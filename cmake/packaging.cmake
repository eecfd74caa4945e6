# Installation and packages. `cmake --install` puts the tool and its documents in the usual places;
# `cpack` makes a .deb on Linux (built with tools/build-deb.sh) and a .zip on Windows.
#
# Linux layout, the same for a source install and the .deb: bin/colorpatch,
# share/man/man1/colorpatch.1.gz, and in share/doc/colorpatch/ README.md.gz, changelog.gz,
# copyright (the licences, in Debian's machine-readable format) and examples/sample.bin.
# Windows layout, one folder, its text files with CR LF line ends: colorpatch.exe, sample.bin,
# README.txt (packaging/windows/README.txt.in, written for cmd and PowerShell), LICENSE.txt and
# colorpatch.txt (the manual page as plain text, the Windows reader's: the page's register windows
# is 1). A static Linux build (COLORPATCH_STATIC) also has the release archive's folder, the
# component "archive", installed only when named (cmake --install --component archive):
# colorpatch, colorpatch.1, colorpatch.txt, README.md, LICENSE and sample.bin. Every generated file
# is made at build time or configured, byte for byte the same from the same sources.
include(GNUInstallDirs)

set(COLORPATCH_MAINTAINER "The colorpatch developers <colorpatch@example.org>"
    CACHE STRING "Maintainer named in the packages, as: Name <address>")
set(COLORPATCH_HOMEPAGE "https://example.org/colorpatch"
    CACHE STRING "Home page named in the packages")

set(docs ${CMAKE_CURRENT_BINARY_DIR}/docs)
if(WIN32 OR COLORPATCH_STATIC)
  find_program(COLORPATCH_MANDOC mandoc REQUIRED)
  find_program(COLORPATCH_COL col REQUIRED)
  # mandoc marks bold and underlined text with backspaces: col -b leaves the plain characters, and
  # -x keeps the blanks as spaces, not tabs. For Windows, the line in front of the page sets its
  # register windows, and sed ends each line with CR LF.
  if(WIN32)
    set(manual_register ".nr windows 1")
    set(manual_line_ends "s/$/\\r/")
  else()
    set(manual_register "")
    set(manual_line_ends "")
  endif()
  set(render "{ [ -z \"$5\" ] || printf '%s\\n' \"$5\"; cat \"$2\"; }")
  string(APPEND render " | \"$1\" -Tascii | \"$3\" -bx | sed \"$6\" > \"$4\"")
  add_custom_command(OUTPUT ${docs}/colorpatch.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND sh -c "${render}"
            sh ${COLORPATCH_MANDOC} ${PROJECT_SOURCE_DIR}/man/colorpatch.1 ${COLORPATCH_COL}
            ${docs}/colorpatch.txt "${manual_register}" "${manual_line_ends}"
    DEPENDS man/colorpatch.1
    VERBATIM)
  add_custom_target(colorpatch_text_manual ALL DEPENDS ${docs}/colorpatch.txt)
endif()
if(WIN32)
  configure_file(packaging/windows/README.txt.in ${docs}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS colorpatch RUNTIME DESTINATION .)
  install(FILES examples/sample.bin ${docs}/README.txt ${docs}/LICENSE.txt ${docs}/colorpatch.txt
          DESTINATION .)
else()
  configure_file(packaging/debian/copyright.in ${docs}/copyright @ONLY)
  # Compressed as Debian wants them: gzip -9, with no file name or time stamp inside.
  set(compressed)
  foreach(source IN ITEMS man/colorpatch.1 README.md packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${docs}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
      COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${docs}/${name}.gz
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed ${docs}/${name}.gz)
  endforeach()
  add_custom_target(colorpatch_docs ALL DEPENDS ${compressed})

  install(TARGETS colorpatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${docs}/colorpatch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${docs}/README.md.gz ${docs}/changelog.gz ${docs}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/sample.bin DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  if(COLORPATCH_STATIC)
    install(TARGETS colorpatch RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
    install(FILES man/colorpatch.1 ${docs}/colorpatch.txt README.md LICENSE examples/sample.bin
            DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_PACKAGE_NAME colorpatch)
set(CPACK_PACKAGE_VENDOR "The colorpatch developers")
set(CPACK_PACKAGE_CONTACT "${COLORPATCH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a binary file with one RGBA color replaced")
set(CPACK_PACKAGE_DESCRIPTION
    "colorpatch writes a new copy of a file in which a four-byte RGBA color, the
last four bytes of a fixed 24-byte signature, is replaced by a color given on
the command line. The input file is never changed and an existing file is
never written over; the exit status tells a script what happened.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# A package's bytes do not depend on who builds it: the staged tree's modes are set before it is
# packed, and the zip is rewritten without the builder's user and group ids and time zone.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_staged_modes.cmake)
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CPACK_COLORPATCH_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_zip.cmake)
endif()

# Debian: colorpatch_<version>_<arch>.deb, the architecture from dpkg, the library dependencies
# worked out by dpkg-shlibdeps from the binary itself (libc6 alone while the C++ runtime is linked
# in; with libstdc++6 and libgcc-s1 when it is not, as in the .deb).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COLORPATCH_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${COLORPATCH_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
