# Run by cpack after it made a .deb (CPACK_POST_BUILD_SCRIPTS).
#
# cpack counts a directory in Installed-Size by its size on disk, which
# differs from one file system to the next, so that the same sources gave
# different packages. Debian counts each file by its size in KiB, rounded
# up, and each directory as 1. The package is rebuilt with that size by
# dpkg-deb, which lists its files in name order, owned by root, and clamps
# their times to SOURCE_DATE_EPOCH.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/deb-tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" RESULT_VARIABLE extracted)
    if(NOT extracted EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot take ${package} apart")
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    set(kib 0)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^${tree}/DEBIAN(/|$)")
            continue()
        elseif(IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE "${entry}" bytes)
            math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                    OUTPUT_QUIET RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
        message(FATAL_ERROR "dpkg-deb cannot build ${package} again")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
