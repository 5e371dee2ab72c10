# `cpack -G DEB`: the Debian packages, split as Debian splits a library, one per part of
# SluiceLayout.cmake, each with a -dbgsym package of its debug information where it has
# binaries:
#   libsluice0        the library, and its platform libraries in the private folder
#                     /usr/lib/<triplet>/sluice
#   libsluice-dev     headers, libsluice.so, the CMake package, sluice.pc, the guides, examples
#   sluice-tools      sluice-cat, sluice-probe, the conffile /etc/sluice/Sluice_Plugin.ini that
#                     they read, and testsrc, which it lists
#   sluice-plugin-av  the av plugin, with FFmpeg's libraries as its dependencies
# Build them from a system install's tree (the package preset: prefix /usr); `.ci/package.sh`
# builds them, runs lintian on them, installs, uses and purges them. A Windows build packs the
# whole tree into one zip with `cpack -G ZIP`.
set(CPACK_PACKAGE_NAME sluice)
set(CPACK_PACKAGE_VENDOR "Sluice")
set(CPACK_PACKAGE_CONTACT "Sluice developers <maintainers@users.noreply.c-seed-c98696cb.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian package installs under /usr; the Windows zip holds the tree as it is (bin/, lib/,
# include/, share/), to be unpacked anywhere.
if(NOT WIN32)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
set(CPACK_COMPONENTS_ALL ${SLUICE_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One source for all: lintian takes /usr/lib/<triplet>/<source> as the packages' private folder.
set(CPACK_DEBIAN_PACKAGE_SOURCE sluice)
foreach(component IN LISTS SLUICE_COMPONENTS)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${SLUICE_PACKAGE_${component}})
    set(CPACK_DEBIAN_${upper}_DEBUGINFO_PACKAGE ON)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_AV_PACKAGE_SECTION video)

# Each package's own first line and text.
set(sluice_about "Sluice is a small C++ shared library that gives a client program one interface
for opening media streams of many protocols. Each protocol lives in a plugin
that the plugin manager loads from a config file, and the URL's protocol
picks the plugin.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "media streams of many protocols through one interface
${sluice_about}

This package holds the shared library, with its plugin manager and log
library in a private folder.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "media streams of many protocols - development files
${sluice_about}

This package holds what clients and plugins are built with: the headers (the
client interface, the plugin contract in C, the C++ plugin kit), the CMake
package and the pkg-config files sluice and sluice-plugin, and the guides
with a client, a C plugin and a kit plugin as examples.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tools to stream, record and check media plugins
${sluice_about}

This package holds sluice-cat, which streams a URL to a file (raw, H.264,
H.265, AAC, MJPEG, MPEG-TS, Matroska or MP4), to stdout or nowhere, and
sluice-probe, which tells whether each plugin of the config is served and
what it says of itself. It also holds their config
/etc/sluice/Sluice_Plugin.ini and testsrc, a synthetic camera plugin.")
set(CPACK_DEBIAN_AV_DESCRIPTION "rtsp, rtmp, http, file and udp streams on FFmpeg for Sluice
${sluice_about}

This package holds the av plugin: RTSP (with a client of its own for low
latency), RTMP, HTTP and HTTPS, HLS, local files and UDP, read through
FFmpeg's libavformat.")

# Between the packages: each needs the library's exact version (the tools and the av plugin
# use its private platform libraries too), and the tools need the av plugin that their config
# lists.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_AV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
if(av IN_LIST SLUICE_COMPONENTS)
    list(APPEND CPACK_COMPONENT_TOOLS_DEPENDS av)
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS ${SLUICE_PACKAGE_tools})

# What the binaries need of the system, as dpkg-shlibdeps finds it (FFmpeg's libraries among
# it). It looks for the libraries of the other packages in the build tree, where they have no
# shlibs yet; the dependencies above name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
foreach(library sluice pluginmanager kivlog)
    get_target_property(folder ${library} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${folder})
endforeach()

# The library package: shlibs and symbols for libsluice.so.0 alone (the platform libraries in
# the private folder are no one else's to link), and the ldconfig trigger.
set(sluice_soname libsluice.so.${PROJECT_VERSION_MAJOR})
set(sluice_deb_control ${PROJECT_BINARY_DIR}/packaging)
file(WRITE ${sluice_deb_control}/runtime/shlibs
     "libsluice ${PROJECT_VERSION_MAJOR} ${SLUICE_PACKAGE_runtime} (>= ${PROJECT_VERSION})\n")
file(WRITE ${sluice_deb_control}/runtime/symbols
"${sluice_soname} ${SLUICE_PACKAGE_runtime} #MINVER#
* Build-Depends-Package: ${SLUICE_PACKAGE_development}
 Sluice_CreateInstance@Base 0.1.0
 Sluice_DestroyInstance@Base 0.1.0
 Sluice_Fini@Base 0.1.0
 Sluice_Init@Base 0.1.0
")
file(WRITE ${sluice_deb_control}/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${sluice_deb_control}/runtime/shlibs
    ${sluice_deb_control}/runtime/symbols ${sluice_deb_control}/runtime/triggers)
# The tools' package: their config is a conffile, the administrator's to change.
file(WRITE ${sluice_deb_control}/tools/conffiles "${SLUICE_CONFIG_INSTALL_DIR}/Sluice_Plugin.ini\n")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${sluice_deb_control}/tools/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped binaries; their debug information goes to the -dbgsym packages (by build id), which
# need them unstripped at install time. SluiceDebMend.cmake mends what CPack gets wrong.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SluiceDebMend.cmake)

# Packages of a movable tree would put the config under /usr/share and rpaths into the tools:
# cpack refuses them, and says which preset makes the right ones. CPack would also put the
# project's summary before each package's description, which starts with a line of its own.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackChecks.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
"set(sluice_system_install ${SLUICE_SYSTEM_INSTALL})
if(CPACK_GENERATOR STREQUAL \"DEB\" AND NOT sluice_system_install)
    message(FATAL_ERROR \"The Debian packages need a system install's tree, configured with \"
        \"-DCMAKE_INSTALL_PREFIX=/usr (the preset 'package'): this tree is for ${CMAKE_INSTALL_PREFIX}\")
endif()
if(CPACK_GENERATOR STREQUAL \"DEB\")
    unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
")
include(CPack)
