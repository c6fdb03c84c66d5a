# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).

# Only the .deb carries Debian's lintian override: it goes in as the
# "debian" component, beside everything a plain install puts in place.
if(CPACK_GENERATOR STREQUAL "DEB")
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_directory)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${build_directory};diagfilter;debian;/")
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb-reproducible.cmake")
endif()

# A cross-built .deb: the C library version that the program needs is the
# newest version of its symbols that the program refers to.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS AND CPACK_DIAGFILTER_PROGRAM)
    execute_process(COMMAND "${CPACK_DIAGFILTER_OBJDUMP}" -T "${CPACK_DIAGFILTER_PROGRAM}"
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${symbols}")
    set(newest 0)
    foreach(version IN LISTS versions)
        string(REPLACE "GLIBC_" "" version "${version}")
        if(version VERSION_GREATER newest)
            set(newest ${version})
        endif()
    endforeach()
    if(newest STREQUAL "0")
        message(FATAL_ERROR "No C library version in ${CPACK_DIAGFILTER_PROGRAM}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()
