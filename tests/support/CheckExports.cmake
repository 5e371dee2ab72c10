# cmake -DNM=<nm> -DLIBRARY=<file> -DEXPORTS=<a,b,...> [-DUNDEFINED=<x,y,...>] -P CheckExports.cmake
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<file.dll> -DEXPORTS=... [-DUNDEFINED=...] -P ...
# Fails unless the library's defined dynamic symbols are exactly EXPORTS: hidden visibility and
# the version script must keep every helper, and every template instantiated inside, out of the
# ABI. Each name of UNDEFINED must stay an undefined dynamic symbol, so that what provides it
# (a platform library) can be replaced or interposed. For a Windows DLL (OBJDUMP given) the
# exports are the names of its export table, and each name of UNDEFINED must be imported by
# name from a DLL: Windows binds it to whichever DLL of that name the program finds first.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED NM AND NOT DEFINED OBJDUMP)
    message(FATAL_ERROR "CheckExports.cmake needs -DNM=... or -DOBJDUMP=...")
endif()
foreach(var LIBRARY EXPORTS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckExports.cmake needs -D${var}=...")
    endif()
endforeach()

# objdump -p: "[   0] Name" lines under the export table's name pointers, and
# "<vma> <hint> Name" lines under each "DLL Name:" of the import tables.
function(pe_symbols out_exports out_imports)
    execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}: ${errors}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(exports "")
    set(imports "")
    set(section "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^The Import Tables")
            set(section imports)
        elseif(line MATCHES "^The Export Tables")
            set(section exports)
        elseif(line MATCHES "^(The|PE File|Characteristics)")
            set(section "")
        elseif(section STREQUAL "exports" AND line MATCHES "^\t\\[ *[0-9]+\\] ([^ ]+)$")
            list(APPEND exports "${CMAKE_MATCH_1}")
        elseif(section STREQUAL "imports" AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([^ ]+)$")
            list(APPEND imports "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(SORT exports)
    set(${out_exports} "${exports}" PARENT_SCOPE)
    set(${out_imports} "${imports}" PARENT_SCOPE)
endfunction()

# nm -D lists "<address> <type> <name>" for a defined symbol and "<spaces> U <name>" for an
# undefined one.
function(dynamic_symbols option out)
    execute_process(COMMAND ${NM} -D ${option} ${LIBRARY} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} ${option} failed on ${LIBRARY}: ${errors}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(SORT names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(DEFINED OBJDUMP)
    pe_symbols(defined undefined)
else()
    dynamic_symbols(--defined-only defined)
endif()
# Sanitizer and coverage builds add names of their own; they are the toolchain's, not ours.
list(FILTER defined EXCLUDE REGEX "^__(asan|ubsan|tsan|lsan|sanitizer|sancov|start___sancov|stop___sancov)")
string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)
if(NOT defined STREQUAL expected)
    set(extra ${defined})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${defined})
    message(FATAL_ERROR "${LIBRARY} exports\n  ${defined}\nexpected exactly\n  ${expected}\n"
                        "exported but not expected: ${extra}\nexpected but not exported: ${missing}")
endif()

if(DEFINED UNDEFINED)
    if(NOT DEFINED OBJDUMP)
        dynamic_symbols(--undefined-only undefined)
    endif()
    string(REPLACE "," ";" required "${UNDEFINED}")
    foreach(symbol IN LISTS required)
        if(NOT symbol IN_LIST undefined)
            message(FATAL_ERROR "${symbol} is not an undefined dynamic symbol of ${LIBRARY}")
        endif()
    endforeach()
endif()
message(STATUS "${LIBRARY} exports: ${defined}")
