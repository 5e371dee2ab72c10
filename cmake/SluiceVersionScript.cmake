# sluice_version_script(<target> <map file>): links <target> with the version script <map file>
# (relative to the calling folder), which names the only symbols the library exports. It is the
# second of two layers: hidden visibility already keeps what no export macro marks inside, and
# the script also pins the names that the compiler marks default on its own (instantiations of
# standard templates, GNU-unique statics). A change of the script relinks the target.
# Where the linker takes no version script, hidden visibility is the only layer; a Windows DLL
# has the export macros alone, which mark its exports with __declspec(dllexport).
include_guard(GLOBAL)
include(CheckLinkerFlag)

function(sluice_version_script target map)
    # A DLL exports only what __declspec(dllexport) marks; GNU ld for PE takes the option and
    # ignores it.
    if(WIN32)
        return()
    endif()
    get_filename_component(map "${map}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${map}")
        message(FATAL_ERROR "sluice_version_script(${target}): no file ${map}")
    endif()
    check_linker_flag(CXX "LINKER:--version-script=${map}" SLUICE_LINKER_HAS_VERSION_SCRIPT)
    if(NOT SLUICE_LINKER_HAS_VERSION_SCRIPT)
        message(STATUS "${target}: the linker takes no --version-script; hidden visibility only")
        return()
    endif()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()
