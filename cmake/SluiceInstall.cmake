# What `cmake --install` puts where (GNU layout), the CMake package and sluice.pc. Included from
# the top-level CMakeLists.txt once every target exists.
include(CMakePackageConfigHelpers)

# Installed next to its platform libraries, the library finds them wherever the prefix is.
set_target_properties(sluice PROPERTIES INSTALL_RPATH "$ORIGIN")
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
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The platform libraries the library is deployed with (ours, unless the platform has its own).
# They are in the export set only because the library links them; clients never name them.
install(TARGETS pluginmanager kivlog EXPORT SluiceTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/plugins.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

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

# sluice.pc finds the prefix from its own folder, so the tree (and the package) can move.
file(RELATIVE_PATH SLUICE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" SLUICE_PC_TO_PREFIX "${SLUICE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sluice.pc.in ${PROJECT_BINARY_DIR}/sluice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sluice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# For builds that use this build tree directly: find_package(Sluice) with Sluice_DIR here.
export(EXPORT SluiceTargets NAMESPACE Sluice:: FILE ${PROJECT_BINARY_DIR}/SluiceTargets.cmake)
