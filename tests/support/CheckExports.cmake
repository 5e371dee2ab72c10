# cmake -DNM=<nm> -DLIBRARY=<file> -DEXPORTS=<a,b,...> [-DUNDEFINED=<x,y,...>] -P CheckExports.cmake
# Fails unless the library's defined dynamic symbols are exactly EXPORTS: hidden visibility and
# the version script must keep every helper, and every template instantiated inside, out of the
# ABI. Each name of UNDEFINED must stay an undefined dynamic symbol, so that what provides it
# (a platform library) can be replaced or interposed.
cmake_minimum_required(VERSION 3.25)
foreach(var NM LIBRARY EXPORTS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckExports.cmake needs -D${var}=...")
    endif()
endforeach()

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

dynamic_symbols(--defined-only defined)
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
    dynamic_symbols(--undefined-only undefined)
    string(REPLACE "," ";" required "${UNDEFINED}")
    foreach(symbol IN LISTS required)
        if(NOT symbol IN_LIST undefined)
            message(FATAL_ERROR "${symbol} is not an undefined dynamic symbol of ${LIBRARY}")
        endif()
    endforeach()
endif()
message(STATUS "${LIBRARY} exports: ${defined}")
