# Where an install puts the shipped plugins and their config, and which kind of install it is.
#   A system install (the prefix /usr, as a Debian package has it): the config is
#   /etc/sluice/Sluice_Plugin.ini, a file the administrator owns, and names the plugins by
#   absolute path; the tools read it by default. Nothing carries an rpath: every library sits in
#   a folder the loader searches anyway.
#   Any other prefix gives a tree that can be moved: the config is share/sluice/Sluice_Plugin.ini
#   with paths relative to its folder, the libraries find each other through $ORIGIN rpaths, and
#   sluice.pc finds the prefix from its own folder.
# The build tree is laid out as a movable tree in both cases, so the tools in it find its config
# the same way.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sluice_system_default ON)
else()
    set(sluice_system_default OFF)
endif()
option(SLUICE_SYSTEM_INSTALL "Install for the system: config in /etc/sluice, no rpath, plain \
paths in sluice.pc (default: on for the prefix /usr)" ${sluice_system_default})

set(SLUICE_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/sluice/plugins)
if(SLUICE_SYSTEM_INSTALL)
    # GNUInstallDirs makes the prefix /usr's sysconfdir /etc, not /usr/etc.
    set(SLUICE_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sluice)
    set(CMAKE_SKIP_INSTALL_RPATH ON)
else()
    set(SLUICE_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/sluice)
endif()

set(SLUICE_BUILD_BIN_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(SLUICE_BUILD_PLUGIN_DIR ${PROJECT_BINARY_DIR}/${SLUICE_PLUGIN_INSTALL_DIR})
set(SLUICE_BUILD_CONFIG_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/sluice)
