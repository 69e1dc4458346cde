# Compiles the Windows resource script and checks that it declares IDI_ICON1
# as a 32 x 32 icon. Run with -DWINDRES=... -DRC=... -DOUT=...
get_filename_component(rc_dir "${RC}" DIRECTORY)
execute_process(
    COMMAND "${WINDRES}" --preprocessor=cpp --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED -I "${rc_dir}" -I "${INCLUDE}" "${RC}" -O coff -o "${OUT}"
    WORKING_DIRECTORY "${rc_dir}"
    RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "windres could not compile ${RC}")
endif()
execute_process(COMMAND "${WINDRES}" -J coff -i "${OUT}" -O rc OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0 OR NOT listing MATCHES "group icon[^\n]*\n[^\n]*\n[^\n]*Name: \"IDI_ICON1\"")
    message(FATAL_ERROR "the compiled resource declares no IDI_ICON1 icon:\n${listing}")
endif()
file(READ "${rc_dir}/wheel-icon.ico" ico HEX LIMIT 22)
# ICONDIR (reserved 0, type 1, one image), then 32 x 32 at 32 bits per pixel.
if(NOT ico MATCHES "^000001000100202000000100200")
    message(FATAL_ERROR "wheel-icon.ico is not one 32 x 32, 32-bit icon: ${ico}")
endif()
