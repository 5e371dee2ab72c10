# cmake -DNM=<nm> -DLIBRARY=<file> -DEXPECTED=<a,b,c> -P check_exports.cmake
# Fails unless the library's defined dynamic symbols are exactly EXPECTED: hidden visibility
# must keep every helper, and every template instantiated inside, out of the ABI.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; sanitizer builds add their own "__" names, which are not ours.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "^__")
            list(APPEND exported "${name}")
        endif()
    endif()
endforeach()
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nexpected\n  ${expected}")
endif()
