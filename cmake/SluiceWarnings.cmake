# sluice_warnings(<target>): the project's warning set, as errors when SLUICE_WERROR is on.
function(sluice_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wformat=2 -Wundef -Wcast-align
        $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>
        $<$<BOOL:${SLUICE_WERROR}>:-Werror>)
endfunction()
