# COLORPATCH_STATIC: the Linux tool linked wholly statically, the C library included, so that it
# runs with nothing else on the system (no loader, no /lib): the program of the release archives.
# Included once the colorpatch target exists, before its C++ runtime is chosen.
#
# The tool calls no name-service, locale or dlopen function, whose static versions need the C
# library's shared parts at run time; glibc marks them with a link-time warning, and every warning
# fails this link. Not position-independent: Debian's armhf and s390x C libraries have no static-pie
# start file, and one kind of program for every architecture is simpler to check.
option(COLORPATCH_STATIC
       "Link the Linux tool statically, the C library included (the release archives)" OFF)

if(COLORPATCH_STATIC AND NOT WIN32)
  if(COLORPATCH_SANITIZE)
    message(FATAL_ERROR "COLORPATCH_STATIC and COLORPATCH_SANITIZE do not go together: the "
                        "sanitizers' runtime is a shared library")
  endif()
  # -static brings the C++ runtime too; -static-libstdc++ beside it would bring back the shared C
  # library. Unused sections left out: a tenth of the C library's share.
  set(COLORPATCH_STATIC_CXX_RUNTIME OFF)
  target_link_options(colorpatch PRIVATE -static LINKER:--fatal-warnings LINKER:--gc-sections)
endif()
