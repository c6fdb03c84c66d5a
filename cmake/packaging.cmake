# The packages that cpack makes of an install (cpack --preset deb, rpm):
# their fields, and what each generator does (packaging/cpack-options.cmake).
# The package changelogs, and the distributions' packaging, name this
# version first.
foreach(changelog IN ITEMS changelog.Debian changelog.rpm debian/changelog rpm/diagfilter.spec)
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/${changelog} first_entry REGEX "[0-9]+\\.[0-9]+\\.[0-9]+" LIMIT_COUNT 1)
    if(NOT first_entry MATCHES "[ (:]${PROJECT_VERSION}([-)]|$)")
        message(FATAL_ERROR "packaging/${changelog} does not begin with version ${PROJECT_VERSION}: add its entry")
    endif()
endforeach()

# Packages: cpack --preset deb, rpm or zip. The maintainer is set with the
# install (cmake/install.cmake).
set(CPACK_PACKAGE_NAME diagfilter)
set(CPACK_PACKAGE_VENDOR "The diagfilter developers")
set(CPACK_PACKAGE_CONTACT "${DIAGFILTER_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "diagfilter stands at the end of a compiler's pipe. It copies the diagnostics
to standard output and to a log file, leaves out the warnings named on its
command line, and ends with a non-zero status when an error diagnostic went
by, or when reading or writing failed.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
# Installed where the distribution's packages are, not elsewhere.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/changelog.rpm.txt)
# rpmbuild stamps the package with the build's host and time, and its files
# with theirs: take the time from SOURCE_DATE_EPOCH (release.sh sets it to the
# commit's) and name no host, so that the same sources make the same package.
# The binary was stripped with the toolchain's strip; the host's own may not
# know the CPU.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
       "%define packager ${DIAGFILTER_MAINTAINER}"
       "%define _buildhost reproducible"
       "%define use_source_date_epoch_as_buildtime 1"
       "%define clamp_mtime_to_source_date_epoch 1"
       "%define __strip /bin/true")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses)
# Cross builds: the CPU of the packages, and the C library that the program
# needs, which dpkg-shlibdeps cannot tell for another CPU (cpack passes on
# CPACK_ variables alone).
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "s390x")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
    endif()
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DIAGFILTER_OBJDUMP ${CMAKE_OBJDUMP})
    set(CPACK_DIAGFILTER_PROGRAM ${PROJECT_BINARY_DIR}/diagfilter)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)
include(CPack)
