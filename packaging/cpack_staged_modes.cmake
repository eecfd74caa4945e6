# CPack's pre-build script (CPACK_PRE_BUILD_SCRIPTS): the modes of the staged tree, which a package
# records, set here and not left to the builder's umask or to a set-group-ID folder above the
# build: every folder, and every file that its owner may run, 0755; every other file 0644.
execute_process(COMMAND chmod -R u=rwX,go=rX,ug-s "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
