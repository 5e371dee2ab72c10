# The sanitizers every target of the build is compiled and linked with. The presets in
# CMakePresets.json choose them; the flags are written only here.
#   SLUICE_SANITIZE                  -fsanitize= names: "address;undefined" or "thread"
#   SLUICE_FUZZ                      (declared in tests/fuzz) adds libFuzzer's coverage,
#                                    fuzzer-no-link, so the library under a fuzz target is guided
#   SLUICE_SANITIZER_SHARED_RUNTIME  (clang) links the AddressSanitizer runtime as a shared
#                                    library and finds it through the rpath
include_guard(GLOBAL)

set(SLUICE_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize= names (address;undefined, or thread)")
option(SLUICE_SANITIZER_SHARED_RUNTIME
       "Link clang's AddressSanitizer runtime as a shared library (-shared-libasan)" OFF)

set(sluice_sanitizers ${SLUICE_SANITIZE})
if(SLUICE_FUZZ)
    list(PREPEND sluice_sanitizers fuzzer-no-link)
endif()

if(sluice_sanitizers)
    list(JOIN sluice_sanitizers "," sluice_sanitize_joined)
    # Frame pointers give the reports whole stacks; an undefined behaviour stops the test
    # instead of scrolling past.
    set(sluice_sanitize_flags -fsanitize=${sluice_sanitize_joined} -fno-omit-frame-pointer)
    if("undefined" IN_LIST sluice_sanitizers)
        list(APPEND sluice_sanitize_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${sluice_sanitize_flags})
    add_link_options(${sluice_sanitize_flags})
    message(STATUS "Sanitizers: ${sluice_sanitize_flags}")
endif()

# clang leaves the runtime out of shared libraries, and libsluice.so links with --no-undefined:
# so the library, its platform libraries and every program link the runtime's shared form.
# Its folder is only known to the compiler, so the compiler is asked.
if(SLUICE_SANITIZER_SHARED_RUNTIME)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SLUICE_SANITIZER_SHARED_RUNTIME needs clang, not "
                            "${CMAKE_CXX_COMPILER_ID}: configure with the faults or fuzz preset")
    endif()
    set(sluice_asan_runtime_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${sluice_asan_runtime_name}
        OUTPUT_VARIABLE sluice_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The compiler answers with the bare name when it has no such file.
    if(NOT IS_ABSOLUTE "${sluice_asan_runtime}" OR NOT EXISTS "${sluice_asan_runtime}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${sluice_asan_runtime_name}: install "
                            "clang's runtime libraries (libclang-rt-14-dev, see scripts/setup.sh)")
    endif()
    get_filename_component(sluice_asan_runtime_dir "${sluice_asan_runtime}" DIRECTORY)
    add_link_options(-shared-libasan LINKER:-rpath,${sluice_asan_runtime_dir})
    message(STATUS "Sanitizer runtime: ${sluice_asan_runtime}")
endif()
