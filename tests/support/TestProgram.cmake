# sluice_add_gtest(<name> <source>...
#     [LIBRARIES <target>...]      linked PRIVATE, besides GoogleTest, its main and Threads
#     [PATHS <MACRO>=<target>...]  each becomes MACRO="$<TARGET_FILE:target>", built first
#     [DEFINITIONS <definition>...] [INCLUDES <folder>...]
#     [LABELS <label>...]          tsan: run again under ThreadSanitizer; nosan: not under any
#                                  sanitizer; av, faults, ...: to pick groups with ctest -L
#     [TIMEOUT <seconds>]          for each of its tests; by default 30 s, which fits quick
#                                  tests whose own waits for a failure are 10 s at most. A
#                                  program that waits longer for a failure to show, or runs
#                                  servers and tools, says how long it takes
#     [WORKING_DIRECTORY <folder>] [ENVIRONMENT <VAR=value>...]
#     [FIXTURES <ctest fixture>...]
#     [EXPORTS]                    the program exports its symbols: fakes of the platform
#                                  libraries that libsluice.so binds to, or an allocator. On
#                                  Windows it is built into the folder of the forwarders
#                                  (tests/fakes/windows), with a copy of sluice.dll
#     [NOT_ON_WINDOWS <reason>]    not built for Windows: the reason is shown at configure time
#                                  and listed in the README's Windows section
#     [NO_MAIN]                    the program brings its own main)
# One GoogleTest program, each of its tests a ctest test of its own. In a cross build ctest and
# the discovery of the tests run the program through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
# Test code tells the systems apart through SLUICE_TEST_WINDOWS (1 or 0), for GTEST_SKIP.
set(SLUICE_INTERPOSED_DIR ${PROJECT_BINARY_DIR}/interposed)
# How CheckExports.cmake reads a library's symbols: nm -D for ELF, objdump -p for a DLL.
if(WIN32)
    set(SLUICE_EXPORTS_READER -DOBJDUMP=${CMAKE_OBJDUMP})
else()
    set(SLUICE_EXPORTS_READER -DNM=${CMAKE_NM})
endif()

function(sluice_add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "EXPORTS;NO_MAIN"
        "TIMEOUT;WORKING_DIRECTORY;NOT_ON_WINDOWS"
        "LIBRARIES;PATHS;DEFINITIONS;INCLUDES;LABELS;ENVIRONMENT;FIXTURES")
    if(WIN32 AND arg_NOT_ON_WINDOWS)
        message(STATUS "Windows: ${name} not built: ${arg_NOT_ON_WINDOWS}")
        return()
    endif()
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest Threads::Threads)
    if(NOT arg_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_features(${name} PRIVATE cxx_std_17)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS}
                                              SLUICE_TEST_WINDOWS=$<BOOL:${WIN32}>)
    foreach(path IN LISTS arg_PATHS)
        string(FIND "${path}" "=" at)
        string(SUBSTRING "${path}" 0 ${at} macro)
        math(EXPR after "${at} + 1")
        string(SUBSTRING "${path}" ${after} -1 target)
        target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${target}>")
        add_dependencies(${name} ${target})
    endforeach()
    if(arg_EXPORTS)
        set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
        if(WIN32)
            set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SLUICE_INTERPOSED_DIR})
            add_dependencies(${name} sluice_interposed)
        endif()
    endif()
    sluice_warnings(${name})

    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 30)
    endif()
    # Under Wine a test may have to wait for the start of the server and its services first.
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        math(EXPR arg_TIMEOUT "${arg_TIMEOUT} + 30")
    endif()
    set(where)
    if(arg_WORKING_DIRECTORY)
        set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    endif()
    # Listing the tests starts the program once; under Wine on a busy machine (the build goes on
    # beside it) a first start of the emulator alone can take half a minute.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 180 ${where} PROPERTIES TIMEOUT ${arg_TIMEOUT})

    # List properties go on after discovery: through gtest_discover_tests' PROPERTIES a list
    # would come apart into keys and values. ctest reads this file after the program's tests.
    set(script "")
    foreach(property LABELS ENVIRONMENT FIXTURES_REQUIRED)
        set(values ${arg_${property}})
        if(property STREQUAL "FIXTURES_REQUIRED")
            set(values ${arg_FIXTURES})
        endif()
        if(values)
            string(APPEND script
                "  set_tests_properties(\"\${test}\" PROPERTIES ${property} [==[${values}]==])\n")
        endif()
    endforeach()
    if(script)
        set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
        file(WRITE ${file} "foreach(test IN LISTS ${name}_TESTS)\n${script}endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    endif()
endfunction()

# sluice_add_c99_check(<name> <source> [<target>...]): builds <source> as strict C99 (pedantic,
# warnings as errors when SLUICE_WERROR is on) against the include folders of <target>s, so the
# build fails where a public C header stops being C.
function(sluice_add_c99_check name source)
    add_library(${name} OBJECT ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_compile_options(${name} PRIVATE -pedantic-errors)
    sluice_warnings(${name})
endfunction()
