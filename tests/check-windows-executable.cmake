# Checks the built tarvolix.exe: a GUI-subsystem program (no console) that
# starts at the runtime's GUI entry, which calls main(argc, argv), and that
# carries the IDI_ICON1 icon group holding one 32 x 32, 32-bit image, and an
# application manifest: run as the invoker, Windows 7 to 11 supported, the
# version 6 common controls; and a version resource naming the project's version.
# Run with -DEXE=... -DOBJDUMP=... -DNM=... -DWRESTOOL=... -DICOTOOL=... -DWINDRES=...
# -DOUT=... -DVERSION=...
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${EXE}")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)")
    message(FATAL_ERROR "${EXE} is not a GUI-subsystem program:\n${headers}")
endif()

# The entry point is the GUI start-up code, and main is what it calls.
string(REGEX MATCH "AddressOfEntryPoint[ \t]+([0-9a-fA-F]+)" _ "${headers}")
set(entry_rva "${CMAKE_MATCH_1}")
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${headers}")
set(image_base "${CMAKE_MATCH_1}")
math(EXPR entry "0x${image_base} + 0x${entry_rva}" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND "${NM}" "${EXE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${EXE}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) T WinMainCRTStartup\n" _ "${symbols}")
math(EXPR gui_entry "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
if(NOT CMAKE_MATCH_1 OR NOT entry EQUAL gui_entry)
    message(FATAL_ERROR "${EXE} does not start at the GUI entry WinMainCRTStartup (entry ${entry})")
endif()
if(NOT symbols MATCHES "[0-9a-fA-F]+ T main\n")
    message(FATAL_ERROR "${EXE} defines no main(argc, argv) for its entry to call")
endif()

execute_process(COMMAND "${WRESTOOL}" -x --type=14 --name=IDI_ICON1 --output=${OUT} "${EXE}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUT}")
    message(FATAL_ERROR "${EXE} carries no IDI_ICON1 icon group")
endif()
execute_process(COMMAND "${ICOTOOL}" -l "${OUT}" OUTPUT_VARIABLE images RESULT_VARIABLE status)
string(STRIP "${images}" images)
if(NOT status EQUAL 0 OR NOT images MATCHES "^--icon --index=1 --width=32 --height=32 --bit-depth=32 [^\n]*$")
    message(FATAL_ERROR "IDI_ICON1 is not one 32 x 32, 32-bit image:\n${images}")
endif()

execute_process(COMMAND "${WRESTOOL}" -x --raw --type=24 --name=1 "${EXE}"
                OUTPUT_VARIABLE manifest RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR manifest STREQUAL "")
    message(FATAL_ERROR "${EXE} carries no application manifest (resource 24, 1)")
endif()
set(expected
    "requestedExecutionLevel level=\"asInvoker\""
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}" # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") # Windows 10 and 11
foreach(part IN LISTS expected)
    string(FIND "${manifest}" "${part}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manifest of ${EXE} lacks ${part}:\n${manifest}")
    endif()
endforeach()

# The version resource, read back as resource script text by windres.
execute_process(COMMAND "${WINDRES}" -J coff -i "${EXE}" -O rc
                OUTPUT_VARIABLE resources RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "windres cannot read the resources of ${EXE}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
foreach(line "FILEVERSION ${numbers}, 0" "PRODUCTVERSION ${numbers}, 0"
        "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
        "VALUE \"ProductName\", \"Tarvolix\"")
    string(FIND "${resources}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the version resource of ${EXE} lacks ${line}")
    endif()
endforeach()
