# cmake -DCOMPILER=... -DINCLUDE=... -DSOURCE=... -DMESSAGE=... -P ExpectOneError.cmake
# Compiles SOURCE as C and passes when the compiler refuses it with exactly one error, the one
# that holds MESSAGE.
execute_process(COMMAND ${COMPILER} -std=c99 -fsyntax-only -I${INCLUDE} ${SOURCE}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "${SOURCE} compiled as C")
endif()
string(REGEX MATCHALL "error:" found "${errors}")
list(LENGTH found count)
string(FIND "${errors}" "${MESSAGE}" at)
if(NOT count EQUAL 1 OR at EQUAL -1)
    message(FATAL_ERROR "expected one error saying \"${MESSAGE}\", got ${count}:\n${errors}")
endif()
