# Fails when a C or C++ source of the tree differs from what clang-format makes of it, with the
# committed .clang-format. Run by ctest: cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P this file.
set(dirs include src libs plugins tools tests bench examples)
set(sources "")
foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${dir}/*.c" "${SOURCE_DIR}/${dir}/*.h"
        "${SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
endforeach()
list(SORT sources)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
    RESULT_VARIABLE result ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "not formatted (run clang-format -i on these):\n${complaints}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources formatted as .clang-format says")
