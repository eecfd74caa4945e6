# Installation and the Windows package. `cmake --install` puts the tool and its documents in the
# usual places; `cpack` makes the .zip on Windows. The Debian package is built from debian/ by
# dpkg-buildpackage, which installs the program alone (COLORPATCH_INSTALL_DOCS=OFF) and the rest
# with debhelper.
#
# Linux layout of a source install, the same files as the .deb: bin/colorpatch,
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

# Off in the Debian package's build: debhelper installs and compresses those files itself.
option(COLORPATCH_INSTALL_DOCS "Install the manual page, README, changelog, copyright and sample"
       ON)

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
  install(TARGETS colorpatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(COLORPATCH_INSTALL_DOCS)
    # Compressed as Debian wants them: gzip -9, with no file name or time stamp inside.
    set(compressed)
    foreach(source IN ITEMS man/colorpatch.1 README.md debian/changelog)
      get_filename_component(name ${source} NAME)
      add_custom_command(OUTPUT ${docs}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
        COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${docs}/${name}.gz
        DEPENDS ${source}
        VERBATIM)
      list(APPEND compressed ${docs}/${name}.gz)
    endforeach()
    add_custom_target(colorpatch_docs ALL DEPENDS ${compressed})
    install(FILES ${docs}/colorpatch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${docs}/README.md.gz ${docs}/changelog.gz debian/copyright
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES examples/sample.bin DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  endif()

  if(COLORPATCH_STATIC)
    install(TARGETS colorpatch RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
    install(FILES man/colorpatch.1 ${docs}/colorpatch.txt README.md LICENSE examples/sample.bin
            DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
  endif()
endif()

if(WIN32)
  set(CPACK_PACKAGE_NAME colorpatch)
  set(CPACK_PACKAGE_VENDOR "The colorpatch developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a binary file with one RGBA color replaced")
  set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
  set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
  set(CPACK_GENERATOR ZIP)
  # The zip's bytes do not depend on who builds it: the staged tree's modes are set before it is
  # packed, and the zip is rewritten without the builder's user and group ids and time zone.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_staged_modes.cmake)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CPACK_COLORPATCH_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_zip.cmake)
  include(CPack)
endif()
