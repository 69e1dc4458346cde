# Makes the test suite's Wine prefix: headless (Wine's null display driver)
# and Qt's offscreen platform for every program; -DSTOP=ON ends whatever the
# suite left running in it. Run with -DWINE=... -DPREFIX=... [-DSTOP=ON]
set(ENV{WINEPREFIX} "${PREFIX}")
# No menu entries, icons or file associations of Wine's in the user's home.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
get_filename_component(wine_dir "${WINE}" DIRECTORY)
find_program(WINESERVER NAMES wineserver wineserver64 HINTS "${wine_dir}" /usr/lib/wine REQUIRED)
if(STOP)
    execute_process(COMMAND "${WINESERVER}" -k ERROR_QUIET)
    return()
endif()

function(wine_run)
    execute_process(COMMAND "${WINE}" ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "wine ${ARGN} failed (${status})")
    endif()
endfunction()

if(NOT EXISTS "${PREFIX}/system.reg")
    wine_run(wineboot --init)
endif()
wine_run(reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
wine_run(reg add "HKCU\\Environment" /v QT_QPA_PLATFORM /d offscreen /f)
# The registry reaches the disk, and the next test starts from it.
execute_process(COMMAND "${WINESERVER}" --wait)
