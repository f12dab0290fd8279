# The release packages, made by CPack from the install rules: on Windows a zip
# holding varsweep.exe, README.txt, json-lines.txt and LICENSE.txt, elsewhere
# a Debian package holding the binary, its manual page, its bash, zsh and fish
# completions, the JSON Lines reference, the copyright file and the changelog.
# The package presets pick the generator; these settings make `cpack` alone
# build the same package.
set(CPACK_PACKAGE_NAME varsweep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deletes the saved-variable files uninstalled add-ons leave behind")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "In the host application's installation directory varsweep indexes the add-on\n"
    "folders in interface/addons and deletes, below wtf/account, each .lua file in a\n"
    "saved-variables directory whose add-on is not installed, reporting every file\n"
    "it really deleted. A dry run (-n) shows first what would go.")
# Who answers for the package: the Maintainer of debian/control unless a
# packager building their own sets this. The changelog the package ships is
# signed by the same (cmake/deb_layout.cmake).
file(STRINGS debian/control control_maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Maintainer: *" "" control_maintainer "${control_maintainer}")
if(control_maintainer STREQUAL "")
    message(FATAL_ERROR "debian/control: no Maintainer field")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/control)
set(VARSWEEP_MAINTAINER "${control_maintainer}"
    CACHE STRING "The package's maintainer, \"Name <address>\" (the Debian package's Maintainer field)")
set(CPACK_PACKAGE_CONTACT "${VARSWEEP_MAINTAINER}")
# The packages' file times, the Debian package's and the zip's alike: the
# date of debian/changelog's first entry, unless SOURCE_DATE_EPOCH is set
# when cpack runs (cmake/cpack_project.cmake puts it in cpack's environment).
include(cmake/changelog_date.cmake)
changelog_epoch(CPACK_VARSWEEP_SOURCE_DATE_EPOCH debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        set(package_arch x64)
    else()
        set(package_arch ${CMAKE_SYSTEM_PROCESSOR})
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${package_arch})
    # The two files at the top of the zip, as a user copies them.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB)
    # name_version_architecture.deb; no Debian revision is set, so none is added.
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends: computed by dpkg-shlibdeps (dpkg-dev) from the libraries the
    # binary really links, never written by hand.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The package's changelog and the version it is built as must agree.
    file(STRINGS debian/changelog changelog_top LIMIT_COUNT 1)
    if(NOT changelog_top MATCHES "^varsweep \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "debian/changelog: its first entry is not version ${PROJECT_VERSION} (src/version.h); "
                            "add the release's entry on top")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS debian/changelog)
    # The compressed manual page and JSON Lines reference, the copyright file
    # and the changelog that Debian's policy asks for (cmake/deb_layout.cmake).
    set(CPACK_VARSWEEP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_layout.cmake)
endif()

include(CPack)
