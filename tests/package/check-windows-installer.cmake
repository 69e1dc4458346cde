# The Windows installer CPack made into PACKAGES names itself in its version
# resource (Tarvolix and the version) and carries the gear at the sizes
# Windows shows, 16 to 256.
# Run with -DPACKAGES=... -DWRESTOOL=... -DICOTOOL=... -DVERSION=... -DSCRATCH=...
file(GLOB installers "${PACKAGES}/tarvolix-*-win64.exe")
list(LENGTH installers count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one tarvolix-*-win64.exe in ${PACKAGES}, found ${count}")
endif()
file(MAKE_DIRECTORY "${SCRATCH}")

# The version resource's strings are UTF-16: each text is looked for as such.
execute_process(COMMAND "${WRESTOOL}" -x --raw --type=16 "${installers}"
                OUTPUT_FILE "${SCRATCH}/version.res" RESULT_VARIABLE status)
file(READ "${SCRATCH}/version.res" resource HEX)
if(NOT status EQUAL 0 OR resource STREQUAL "")
    message(FATAL_ERROR "the installer has no version resource")
endif()
foreach(text Tarvolix "${VERSION}")
    set(utf16 "")
    string(LENGTH "${text}" length)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
        string(SUBSTRING "${text}" ${i} 1 c)
        string(HEX "${c}" c)
        string(APPEND utf16 "${c}00")
    endforeach()
    # Alone: the text and its terminating NUL.
    string(FIND "${resource}" "${utf16}0000" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the installer's version resource does not say ${text}")
    endif()
endforeach()

execute_process(COMMAND "${WRESTOOL}" -x --type=14 -o "${SCRATCH}/installer.ico" "${installers}"
                RESULT_VARIABLE status)
execute_process(COMMAND "${ICOTOOL}" -l "${SCRATCH}/installer.ico" OUTPUT_VARIABLE icons
                RESULT_VARIABLE listed)
if(NOT status EQUAL 0 OR NOT listed EQUAL 0)
    message(FATAL_ERROR "the installer carries no icon")
endif()
foreach(size 16 24 32 48 64 128 256)
    if(NOT icons MATCHES "--width=${size} --height=${size} ")
        message(FATAL_ERROR "the installer's icon has no ${size} x ${size} image:\n${icons}")
    endif()
endforeach()
