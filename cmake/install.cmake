# What `cmake --install` puts in place, and the uninstall target that
# takes it away again.
# Installed: the program, its manual (which carries the version), the
# licence, the readme and the history.
include(GNUInstallDirs)
configure_file(${PROJECT_SOURCE_DIR}/man/diagfilter.1.in ${PROJECT_BINARY_DIR}/diagfilter.1 @ONLY)
if(WIN32)
    # The Windows download: all of it at the top of the zip, the manual as
    # HTML (made with mandoc where it is found).
    install(TARGETS diagfilter RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION .)
    find_program(DIAGFILTER_MANDOC mandoc)
    if(DIAGFILTER_MANDOC)
        add_custom_command(OUTPUT diagfilter.html
                           COMMAND ${DIAGFILTER_MANDOC} -Thtml -Ostyle=none ${PROJECT_BINARY_DIR}/diagfilter.1 > diagfilter.html
                           DEPENDS ${PROJECT_BINARY_DIR}/diagfilter.1 VERBATIM)
        add_custom_target(manual_html ALL DEPENDS diagfilter.html)
        install(FILES ${PROJECT_BINARY_DIR}/diagfilter.html DESTINATION .)
    endif()
else()
    install(TARGETS diagfilter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The compiler's name and version in the binary are of no use to anyone.
    if(CMAKE_OBJCOPY)
        install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/diagfilter\" COMMAND_ERROR_IS_FATAL ANY)")
    endif()
    # Manual and changelog compressed, as packages have them.
    find_program(DIAGFILTER_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT diagfilter.1.gz changelog.gz
                       COMMAND ${DIAGFILTER_GZIP} -9n -c ${PROJECT_BINARY_DIR}/diagfilter.1 > diagfilter.1.gz
                       COMMAND ${DIAGFILTER_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > changelog.gz
                       DEPENDS ${PROJECT_BINARY_DIR}/diagfilter.1 ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian VERBATIM)
    add_custom_target(compressed_docs ALL DEPENDS diagfilter.1.gz changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/diagfilter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # Debian's own file: only the .deb takes it (packaging/cpack-options.cmake).
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME diagfilter
            COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# cmake --build <dir> --target uninstall: removes what the last install put
# in place, and the directories that are the program's own.
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
                          -DOWN_DIRECTORIES=${CMAKE_INSTALL_DOCDIR} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
                  VERBATIM)
