# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).

# Each package takes the program, its manual and documents (the
# "Unspecified" component), and its own tools' files in place of the plain
# install's licence: the .deb, Debian's copyright file, changelog and, while
# the maintainer is the placeholder, lintian override ("debian"); the RPM,
# the licence in its licence directory ("rpm"), marked as the licence.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_directory)
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${build_directory};diagfilter;Unspecified;/" "${build_directory};diagfilter;debian;/")
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb-reproducible.cmake")
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${build_directory};diagfilter;Unspecified;/" "${build_directory};diagfilter;rpm;/")
    set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/diagfilter/LICENSE")
endif()

# A cross-built .deb: the C library version that the program needs is the
# newest version of its symbols that the program refers to.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS AND CPACK_DIAGFILTER_PROGRAM)
    execute_process(COMMAND "${CPACK_DIAGFILTER_OBJDUMP}" -T "${CPACK_DIAGFILTER_PROGRAM}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE dumped)
    if(NOT dumped EQUAL 0)
        message(FATAL_ERROR "${CPACK_DIAGFILTER_OBJDUMP} cannot read ${CPACK_DIAGFILTER_PROGRAM}")
    endif()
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
