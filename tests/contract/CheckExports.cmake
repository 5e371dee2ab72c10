# cmake -DLIBRARY=<libsluice.so> -DNM=<nm> -P CheckExports.cmake
# The library's own dynamic symbols are exactly the four exports, and it reaches the platform
# libraries only through undefined symbols, so they can be replaced or interposed.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected Sluice_CreateInstance Sluice_DestroyInstance Sluice_Fini Sluice_Init)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "defined dynamic symbols: ${names}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined)
foreach(symbol PluginManager_Create PluginManager_DynamicLoadPlugins PluginManager_GetLastError
        PluginManager_GetPluginFuncPtr PluginManager_DynamicUnloadPlugins PluginManager_Destroy
        kivlog_write)
    if(NOT undefined MATCHES "U ${symbol}\n")
        message(FATAL_ERROR "${symbol} is not an undefined dynamic symbol of ${LIBRARY}")
    endif()
endforeach()
message(STATUS "exports: ${names}")
