# Removes every file that the last whole `cmake --install` from a build
# directory put in place, as its manifest lists them (one name a line, so
# that names with spaces are whole), under the staging directory (DESTDIR)
# that install went into; then the directories that are the program's own,
# once empty. Directories that others share (bin, share/man/man1) stay.
#
#   cmake -DMANIFEST=<build>/install_manifest.txt -DRECORD=<build>/install_record.cmake -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}" OR NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "Nothing to uninstall: no install from this build directory is on record (install first).")
endif()
include("${RECORD}")  # INSTALLED_DESTDIR, INSTALLED_OWN_DIRECTORIES
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "${INSTALLED_DESTDIR}")
    message(FATAL_ERROR "The last install from this build directory went into DESTDIR=\"${INSTALLED_DESTDIR}\", "
                        "not \"$ENV{DESTDIR}\": uninstall with that DESTDIR, or without one.")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
    set(file "${INSTALLED_DESTDIR}${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(FATAL_ERROR "Cannot remove ${file}.")
        endif()
    endif()
endforeach()
foreach(own IN LISTS INSTALLED_OWN_DIRECTORIES)
    set(directory "${INSTALLED_DESTDIR}${own}")
    if(IS_DIRECTORY "${directory}")
        file(GLOB left "${directory}/*")
        if(left)
            message(STATUS "Keeping ${directory}: it holds files that this install did not put there.")
        else()
            message(STATUS "Removing ${directory}")
            file(REMOVE_RECURSE "${directory}")
        endif()
    endif()
endforeach()
file(REMOVE "${MANIFEST}" "${RECORD}")
