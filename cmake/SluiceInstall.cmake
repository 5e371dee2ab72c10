# What `cmake --install` puts where (GNU layout), the CMake package and sluice.pc, each file in
# one of the parts of SluiceLayout.cmake (runtime, development, tools, av). Included from the
# top-level CMakeLists.txt once every target exists.
include(CMakePackageConfigHelpers)

# The platform libraries are in the private folder below the library's: the library finds them
# there wherever the prefix is, and the system's loader never offers them to anyone else.
file(RELATIVE_PATH sluice_lib_to_private
     /${CMAKE_INSTALL_LIBDIR} /${SLUICE_PRIVATE_LIB_INSTALL_DIR})
set_target_properties(sluice PROPERTIES INSTALL_RPATH "$ORIGIN/${sluice_lib_to_private}")
set_target_properties(sluice_plugin PROPERTIES EXPORT_NAME plugin)

# The public headers, the client's and the plugin author's alike: every one under include/sluice/
# (a new one is picked up at the next build), installed with the same paths below include/.
# Sluice::plugin, headers only, points at the same folder.
file(GLOB_RECURSE SLUICE_PUBLIC_HEADERS CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/include/sluice/*.h ${PROJECT_SOURCE_DIR}/include/sluice/*.hpp)
target_sources(sluice PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include
               FILES ${SLUICE_PUBLIC_HEADERS})

install(TARGETS sluice sluice_plugin EXPORT SluiceTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The platform libraries the library is deployed with (ours, unless the platform has its own).
# They are in the export set only because the library links them; clients never name them.
install(TARGETS pluginmanager kivlog EXPORT SluiceTargets
        LIBRARY DESTINATION ${SLUICE_PRIVATE_LIB_INSTALL_DIR} COMPONENT runtime NAMELINK_SKIP
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Each part's documents: the copyright and the changelog (compressed, as Debian has it) in each,
# since every package carries them; the guides and the examples with the development files.
# Without FFmpeg there is no av plugin, and no part of it.
if(NOT TARGET sluice_av)
    list(REMOVE_ITEM SLUICE_COMPONENTS av)
endif()
set(sluice_changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${sluice_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${sluice_changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
foreach(component IN LISTS SLUICE_COMPONENTS)
    sluice_doc_dir(${component} doc_dir)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${sluice_changelog_gz}
            DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()
sluice_doc_dir(development SLUICE_DOC_INSTALL_DIR)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/overview.md
              ${PROJECT_SOURCE_DIR}/docs/plugins.md
        DESTINATION ${SLUICE_DOC_INSTALL_DIR} COMPONENT development)
# The examples as sources to read and build from (docs/plugins.md builds the C plugin from
# there); their CMakeLists.txt is this project's own and stays behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/plugin ${PROJECT_SOURCE_DIR}/examples/kitplugin
                  ${PROJECT_SOURCE_DIR}/examples/client
        DESTINATION ${SLUICE_DOC_INSTALL_DIR}/examples COMPONENT development)

# The tools' manual pages (docs/man/*.1, written as roff), compressed as man expects them.
file(GLOB sluice_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(sluice_man_pages)
foreach(source IN LISTS sluice_man_sources)
    get_filename_component(page ${source} NAME)
    set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
    # Ninja makes an output's folder itself; the other generators do not.
    add_custom_command(OUTPUT ${gz}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND gzip -9n -c ${source} > ${gz} DEPENDS ${source} VERBATIM)
    list(APPEND sluice_man_pages ${gz})
endforeach()
add_custom_target(sluice_docs ALL DEPENDS ${sluice_man_pages} ${sluice_changelog_gz})
install(FILES ${sluice_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

# Bash completion of both tools' options and of the names in the config: one script, under each
# tool's name, where bash-completion looks for it.
foreach(tool sluice-cat sluice-probe)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/sluice.bash
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${tool}
            COMPONENT tools)
endforeach()

set(SLUICE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sluice)
install(EXPORT SluiceTargets NAMESPACE Sluice:: DESTINATION ${SLUICE_CMAKE_INSTALL_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SluiceConfig.cmake.in
    ${PROJECT_BINARY_DIR}/SluiceConfig.cmake
    INSTALL_DESTINATION ${SLUICE_CMAKE_INSTALL_DIR}
    PATH_VARS SLUICE_PLUGIN_INSTALL_DIR SLUICE_CONFIG_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SluiceConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SluiceConfig.cmake ${PROJECT_BINARY_DIR}/SluiceConfigVersion.cmake
        DESTINATION ${SLUICE_CMAKE_INSTALL_DIR} COMPONENT development)

# sluice.pc for clients, sluice-plugin.pc for plugins built with GCC (it adds -fno-gnu-unique, as
# Sluice::plugin does). In a movable tree they find the prefix from their own folder, and a
# client gets an rpath to the library's folder; a system install has plain paths and no rpath,
# and neither has a Windows build, whose programs find their DLLs beside them.
if(SLUICE_SYSTEM_INSTALL)
    set(SLUICE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
    file(RELATIVE_PATH sluice_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" sluice_pc_to_prefix "${sluice_pc_to_prefix}")
    set(SLUICE_PC_PREFIX "\${pcfiledir}/${sluice_pc_to_prefix}")
endif()
if(SLUICE_SYSTEM_INSTALL OR WIN32)
    set(SLUICE_PC_RPATH "")
else()
    set(SLUICE_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()
foreach(pc sluice sluice-plugin)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
            COMPONENT development)
endforeach()

# For builds that use this build tree directly: find_package(Sluice) with Sluice_DIR here.
export(EXPORT SluiceTargets NAMESPACE Sluice:: FILE ${PROJECT_BINARY_DIR}/SluiceTargets.cmake)
