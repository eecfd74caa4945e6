# CPack's post-build script of the ZIP generator (CPACK_POST_BUILD_SCRIPTS): each zip rewritten by
# rewrite_zip.py before CPack copies it out and writes its checksum.
execute_process(COMMAND "${CPACK_COLORPATCH_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/rewrite_zip.py"
                        ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
