# What a check script's tests share: the check CHECK run on what the test
# made, given as -D arguments after the others. expected: empty when the
# check must accept (given, what was handed to it, then names it in the
# failure), else a reason its refusal must give.
function(expect_check given expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${CHECK}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(expected STREQUAL "")
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${given} was refused: ${said}")
        endif()
    elseif(status EQUAL 0)
        message(FATAL_ERROR "accepted, though ${expected}")
    else()
        string(FIND "${said}" "${expected}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "refused, but not because ${expected}: ${said}")
        endif()
    endif()
endfunction()
