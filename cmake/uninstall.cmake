# Removes every file that `cmake --install` put in place, as its manifest
# lists them (one name a line, so names with spaces are whole), then the
# directories that are the program's own, once empty. Directories that
# others share (bin, share/man/man1) stay.
#
#   cmake -DMANIFEST=<build>/install_manifest.txt -DOWN_DIRECTORIES=<dir>;... -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (install first, from this build directory).")
endif()
file(STRINGS "${MANIFEST}" installed)
set(prefixes "")
foreach(file IN LISTS installed)
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(FATAL_ERROR "Cannot remove ${file}.")
        endif()
    endif()
    # The prefix is what stands before the first of the program's own
    # directories in an installed name.
    foreach(own IN LISTS OWN_DIRECTORIES)
        string(FIND "${file}" "/${own}/" at)
        if(at GREATER -1)
            string(SUBSTRING "${file}" 0 ${at} prefix)
            list(APPEND prefixes "${prefix}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES prefixes)
foreach(prefix IN LISTS prefixes)
    foreach(own IN LISTS OWN_DIRECTORIES)
        set(directory "${prefix}/${own}")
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
endforeach()
