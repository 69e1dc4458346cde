# The Windows zip CPack made into PACKAGES: one folder that runs as it is
# (the program, its Qt, the compiler's runtime, the platform and style
# plug-ins, Qt's French strings), with the licence texts, the notices, the
# statement of where every source is and a short read-me; and every file it
# ships is named in the notices.
# Run with -DPACKAGES=... -DSCRATCH=...
file(GLOB zips "${PACKAGES}/tarvolix-*-win64.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one tarvolix-*-win64.zip in ${PACKAGES}, found ${count}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zips}" WORKING_DIRECTORY "${SCRATCH}"
                RESULT_VARIABLE status)
file(GLOB top LIST_DIRECTORIES true "${SCRATCH}/*")
list(LENGTH top tops)
if(NOT status EQUAL 0 OR NOT tops EQUAL 1 OR NOT IS_DIRECTORY "${top}")
    message(FATAL_ERROR "the zip does not unpack into one folder: ${top}")
endif()
foreach(f tarvolix.exe Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll
          libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll
          translations/qtbase_fr.qm LICENSE.txt LGPL-3.0.txt THIRD-PARTY-NOTICES.txt SOURCES.txt
          LISEZ-MOI.txt)
    if(NOT EXISTS "${top}/${f}")
        message(FATAL_ERROR "the zip holds no ${f}")
    endif()
endforeach()

# Every text with Windows' line ends, which Notepad shows line by line.
# Read as bytes: CMake's text reading drops carriage returns.
foreach(text LICENSE.txt LGPL-3.0.txt THIRD-PARTY-NOTICES.txt SOURCES.txt LISEZ-MOI.txt)
    file(READ "${top}/${text}" content HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${content}")
    string(REGEX MATCH "(^|(0[0-9a-ce-f]|[1-9a-f][0-9a-f]) )0a " bare "${bytes}")
    string(FIND "${bytes}" "0d 0a " crlf)
    if(bare OR crlf EQUAL -1)
        message(FATAL_ERROR "${text} has a line end without a carriage return")
    endif()
endforeach()

# The notices name each file alone on a line.
file(STRINGS "${top}/THIRD-PARTY-NOTICES.txt" named)
list(TRANSFORM named REPLACE "\r$" "")
file(GLOB_RECURSE shipped RELATIVE "${top}" "${top}/*")
foreach(f IN LISTS shipped)
    list(FIND named "${f}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the notices do not name ${f}")
    endif()
endforeach()

# The read-me says how to start the program and where the sources are.
file(READ "${top}/LISEZ-MOI.txt" readme)
foreach(part "tarvolix.exe" "SOURCES.txt" "THIRD-PARTY-NOTICES.txt")
    string(FIND "${readme}" "${part}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "LISEZ-MOI.txt does not name ${part}")
    endif()
endforeach()
