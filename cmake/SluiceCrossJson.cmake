# nlohmann/json for a cross build's tests, under the name find_package(nlohmann_json) gives:
# nlohmann_json::nlohmann_json. The target system has no package of it, and it is header-only, so
# the host's headers serve; only their own folder reaches the include path, through a folder of
# the build's that links to it: all of /usr/include would put the host's C library ahead of the
# target's.
include_guard(GLOBAL)

find_path(SLUICE_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT SLUICE_NLOHMANN_JSON_INCLUDE)
    message(FATAL_ERROR "no nlohmann/json.hpp under /usr/include: install nlohmann-json3-dev "
                        "(scripts/setup.sh) or set SLUICE_NLOHMANN_JSON_INCLUDE")
endif()
set(sluice_json_folder ${PROJECT_BINARY_DIR}/nlohmann-json)
file(MAKE_DIRECTORY ${sluice_json_folder})
file(CREATE_LINK ${SLUICE_NLOHMANN_JSON_INCLUDE}/nlohmann ${sluice_json_folder}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${sluice_json_folder})
