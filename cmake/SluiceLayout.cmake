# Where an install puts the shipped plugins and their config, and which kind of install it is.
#   A system install (the prefix /usr, as the Debian packages have it): the config is
#   /etc/sluice/Sluice_Plugin.ini, a file the administrator owns, and names the plugins by
#   absolute path; the tools read it by default. The tools carry no rpath: libsluice.so.0 sits
#   in a folder the loader searches anyway.
#   Any other prefix gives a tree that can be moved: the config is share/sluice/Sluice_Plugin.ini
#   with paths relative to its folder, the libraries find each other through $ORIGIN rpaths, and
#   sluice.pc finds the prefix from its own folder.
# The build tree is laid out as a movable tree in both cases, so the tools in it find its config
# the same way.
#   In both, the platform libraries (the plugin manager and the log library) are Sluice's own,
#   not the system's: they go to a private folder, lib/sluice beside lib/sluice/plugins, where
#   libsluice.so finds them through its rpath $ORIGIN/sluice. A Windows build puts them in bin/,
#   beside the programs, where Windows looks for a DLL.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sluice_system_default ON)
else()
    set(sluice_system_default OFF)
endif()
option(SLUICE_SYSTEM_INSTALL "Install for the system: config in /etc/sluice, tools without rpath, \
plain paths in sluice.pc (default: on for the prefix /usr)" ${sluice_system_default})

set(SLUICE_PRIVATE_LIB_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/sluice)
set(SLUICE_PLUGIN_INSTALL_DIR ${SLUICE_PRIVATE_LIB_INSTALL_DIR}/plugins)
if(SLUICE_SYSTEM_INSTALL)
    # GNUInstallDirs makes the prefix /usr's sysconfdir /etc, not /usr/etc.
    set(SLUICE_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sluice)
else()
    set(SLUICE_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/sluice)
endif()

# What an install is made of, in parts that are each one Debian package (SluicePackaging.cmake),
# named as Debian names them:
#   runtime      the library and its platform libraries
#   development  headers, the library's link, the CMake package, pkg-config files, the guides
#                and the examples
#   tools        sluice-cat and sluice-probe with their manual pages and completion, the config
#                they read, and the testsrc plugin that the config lists for a first run
#   av           the av plugin, which brings FFmpeg's libraries
set(SLUICE_COMPONENTS runtime development tools av)
set(SLUICE_PACKAGE_runtime libsluice${PROJECT_VERSION_MAJOR})
set(SLUICE_PACKAGE_development libsluice-dev)
set(SLUICE_PACKAGE_tools sluice-tools)
set(SLUICE_PACKAGE_av sluice-plugin-av)

# sluice_doc_dir(<component> <variable>): where the documents of a part go. A system install
# gives each package a folder of its own name, as Debian has it; a movable tree keeps them all
# in share/doc/sluice.
function(sluice_doc_dir component variable)
    if(SLUICE_SYSTEM_INSTALL)
        set(${variable} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SLUICE_PACKAGE_${component}}
            PARENT_SCOPE)
    else()
        set(${variable} ${CMAKE_INSTALL_DATAROOTDIR}/doc/sluice PARENT_SCOPE)
    endif()
endfunction()

set(SLUICE_BUILD_BIN_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(SLUICE_BUILD_PLUGIN_DIR ${PROJECT_BINARY_DIR}/${SLUICE_PLUGIN_INSTALL_DIR})
set(SLUICE_BUILD_CONFIG_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/sluice)
