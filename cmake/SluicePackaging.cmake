# `cpack -G DEB`: one Debian package, sluice, with everything `cmake --install` puts in place,
# and sluice-dbgsym with the debug information split off. Build it from a system install's tree
# (the package preset: prefix /usr), so that the config is the conffile /etc/sluice/Sluice_Plugin.ini
# and nothing carries an rpath; `.ci/run` builds it, runs lintian on it and installs it.
# A Windows build packs the same tree with `cpack -G ZIP`.
set(CPACK_PACKAGE_NAME sluice)
set(CPACK_PACKAGE_VENDOR "Sluice")
set(CPACK_PACKAGE_CONTACT "Sluice developers <maintainers@users.noreply.c-seed-c98696cb.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one interface for media streams of many protocols")
set(CPACK_PACKAGE_DESCRIPTION "Sluice is a small C++ shared library that gives a client program one
interface for opening media streams of many protocols. Each protocol lives in
a plugin that the plugin manager loads from a config file, and the URL's
protocol picks the plugin.

This package holds the library, its plugin manager and log library, the
testsrc plugin (synthetic frames) and the av plugin (rtsp, rtmp, http, file
and udp on FFmpeg), the tools sluice-cat and sluice-probe, and the headers,
CMake package and pkg-config files for clients and plugins.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian package installs under /usr; the Windows zip holds the tree as it is (bin/, lib/,
# include/, share/), to be unpacked anywhere.
if(NOT WIN32)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")

# What the binaries need, as dpkg-shlibdeps finds it (the FFmpeg libraries among it); the
# package's own libraries are found in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR})
# shlibs for the three libraries, and the ldconfig trigger (CPack adds maintainer scripts that
# call ldconfig as well, which lintian only warns of).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Stripped binaries; their debug information goes to sluice-dbgsym (by build id), which needs
# them unstripped at install time. SluiceDebugPackage.cmake mends what CPack gets wrong in it.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SluiceDebugPackage.cmake)

set(sluice_deb_control ${PROJECT_BINARY_DIR}/packaging)
file(WRITE ${sluice_deb_control}/conffiles "${SLUICE_CONFIG_INSTALL_DIR}/Sluice_Plugin.ini\n")
file(WRITE ${sluice_deb_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${sluice_deb_control}/conffiles ${sluice_deb_control}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A package of a movable tree would put its config under /usr/share and its rpaths in every
# binary: cpack refuses it, and says which preset makes the right one.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackChecks.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
"set(sluice_system_install ${SLUICE_SYSTEM_INSTALL})
if(CPACK_GENERATOR STREQUAL \"DEB\" AND NOT sluice_system_install)
    message(FATAL_ERROR \"The Debian package needs a system install's tree, configured with \"
        \"-DCMAKE_INSTALL_PREFIX=/usr (the preset 'package'): this tree is for ${CMAKE_INSTALL_PREFIX}\")
endif()
")
include(CPack)
