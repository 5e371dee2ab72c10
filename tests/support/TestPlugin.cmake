# sluice_test_plugin(<target> SOURCES <file>...
#     [LIBRARIES <target>...]        linked PRIVATE
#     [DEFINITIONS <definition>...]  compile definitions, PRIVATE
#     [C_STANDARD <99|11>]           a C plugin held to that standard; by default the compiler's
#     [CXX_17]                       a C++ plugin that asks for C++17 itself (not through the kit)
#     [LIB_PREFIX]                   the file is named lib<target> on every system
#     [HIDDEN])                      C++ symbols hidden unless exported (the kit's plugins)
# A plugin module of the tests, loaded by path: the public headers on its include path and the
# project's warning set, whatever else it needs said by its arguments.
function(sluice_test_plugin target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CXX_17;LIB_PREFIX;HIDDEN" "C_STANDARD"
                          "SOURCES;LIBRARIES;DEFINITIONS")
    add_library(${target} MODULE ${arg_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    if(arg_C_STANDARD)
        set_target_properties(${target} PROPERTIES C_STANDARD ${arg_C_STANDARD})
    endif()
    if(arg_CXX_17)
        target_compile_features(${target} PRIVATE cxx_std_17)
    endif()
    if(arg_LIB_PREFIX)
        set_target_properties(${target} PROPERTIES PREFIX "lib")
    endif()
    if(arg_HIDDEN)
        set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                   VISIBILITY_INLINES_HIDDEN ON)
    endif()
    sluice_warnings(${target})
endfunction()
