# What `cmake --install` puts in place, and the uninstall target that takes
# it away again. Install directories may be relative to the prefix or
# absolute, as distributions pass them.
include(GNUInstallDirs)

# The packages' maintainer. The placeholder stands in every file that names
# the maintainer until a distribution sets its own; lintian is told why
# (packaging/lintian-overrides.maintainer) only while it stands.
set(DIAGFILTER_PLACEHOLDER_MAINTAINER "The diagfilter developers <diagfilter@localhost>")
set(DIAGFILTER_MAINTAINER "${DIAGFILTER_PLACEHOLDER_MAINTAINER}" CACHE STRING "The packages' maintainer, as name <address>")

# The changelogs, with the maintainer in every entry: copied only when
# they change, so that the compressed one is made again only then.
foreach(changelog IN ITEMS changelog.Debian changelog.rpm)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/${changelog} text)
    string(REPLACE "${DIAGFILTER_PLACEHOLDER_MAINTAINER}" "${DIAGFILTER_MAINTAINER}" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${changelog}.new "${text}")
    configure_file(${PROJECT_BINARY_DIR}/${changelog}.new ${PROJECT_BINARY_DIR}/${changelog}.txt COPYONLY)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/man/diagfilter.1.in ${PROJECT_BINARY_DIR}/diagfilter.1 @ONLY)

# A directory of GNUInstallDirs as it stands at install time, where the
# prefix may be another (`cmake --install --prefix`): as given when
# absolute, else under the prefix. For install(CODE).
function(diagfilter_install_path variable directory)
    if(IS_ABSOLUTE "${directory}")
        set(${variable} "${directory}" PARENT_SCOPE)
    else()
        set(${variable} "\${CMAKE_INSTALL_PREFIX}/${directory}" PARENT_SCOPE)
    endif()
endfunction()

if(WIN32)
    # The Windows download: all of it at the top of the zip, the manual as
    # HTML (made with mandoc where it is found).
    install(TARGETS diagfilter RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION .)
    find_program(DIAGFILTER_MANDOC mandoc)
    if(DIAGFILTER_MANDOC)
        add_custom_command(OUTPUT diagfilter.html
                           COMMAND ${DIAGFILTER_MANDOC} -Thtml ${PROJECT_BINARY_DIR}/diagfilter.1 > diagfilter.html
                           DEPENDS ${PROJECT_BINARY_DIR}/diagfilter.1 VERBATIM)
        add_custom_target(manual_html ALL DEPENDS diagfilter.html)
        install(FILES ${PROJECT_BINARY_DIR}/diagfilter.html DESTINATION .)
    endif()
    return()
endif()

install(TARGETS diagfilter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's name and version in the binary are of no use to anyone.
if(CMAKE_OBJCOPY)
    diagfilter_install_path(bindir "${CMAKE_INSTALL_BINDIR}")
    install(CODE "
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}${bindir}/diagfilter\" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"objcopy cannot take the build notes out of \$ENV{DESTDIR}${bindir}/diagfilter\")
        endif()")
endif()

# Manual and changelog compressed, as packages have them.
find_program(DIAGFILTER_GZIP gzip REQUIRED)
add_custom_command(OUTPUT diagfilter.1.gz changelog.gz
                   COMMAND ${DIAGFILTER_GZIP} -9n -c ${PROJECT_BINARY_DIR}/diagfilter.1 > diagfilter.1.gz
                   COMMAND ${DIAGFILTER_GZIP} -9n -c ${PROJECT_BINARY_DIR}/changelog.Debian.txt > changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/diagfilter.1 ${PROJECT_BINARY_DIR}/changelog.Debian.txt VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS diagfilter.1.gz changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/diagfilter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence: with the documents in a plain install; in each package
# where its own tools want it (packaging/cpack-options.cmake), Debian's
# copyright file and changelog, RPM's licence directory.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
# lintian's overrides: the program's own always, the placeholder's while
# it stands.
file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides overrides)
if(DIAGFILTER_MAINTAINER STREQUAL DIAGFILTER_PLACEHOLDER_MAINTAINER)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.maintainer placeholder)
    string(APPEND overrides "${placeholder}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/lintian-overrides CONTENT "${overrides}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME diagfilter COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/diagfilter COMPONENT rpm
        EXCLUDE_FROM_ALL)

# A whole install records where it went, for the uninstall: the staging
# directory (DESTDIR) and the program's own directory, as they were.
diagfilter_install_path(docdir "${CMAKE_INSTALL_DOCDIR}")
install(CODE "
    if(NOT CMAKE_INSTALL_COMPONENT)
        file(WRITE \"${PROJECT_BINARY_DIR}/install_record.cmake\"
             \"set(INSTALLED_DESTDIR \\\"\$ENV{DESTDIR}\\\")\\nset(INSTALLED_OWN_DIRECTORIES \\\"${docdir}\\\")\\n\")
    endif()")

# cmake --build <dir> --target uninstall: removes what the last whole
# install from <dir> put in place, where it put it, and the directories
# that are the program's own.
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
                          -DRECORD=${PROJECT_BINARY_DIR}/install_record.cmake -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
                  VERBATIM)
