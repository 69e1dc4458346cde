# The Debian source package as a distribution builds it: the project's
# tracked files alone, unpacked as tarvolix-<version>, built by
# dpkg-buildpackage -us -uc (debhelper, dpkg-buildflags' flags), the result
# passing lintian --pedantic, holding the very files of CPack's package,
# and hardened as Debian asks.
# Run with -DSOURCE=... -DVERSION=... -DSCRATCH=... -DPACKAGES=... -DDPKG_BUILDPACKAGE=...
#          -DDPKG_DEB=... -DLINTIAN=... -DHARDENING_CHECK=... -DGIT=...
file(REMOVE_RECURSE "${SCRATCH}")
set(tree "${SCRATCH}/tarvolix-${VERSION}")
file(MAKE_DIRECTORY "${tree}")
execute_process(COMMAND "${GIT}" -C "${SOURCE}" -c core.quotepath=off ls-files
                OUTPUT_VARIABLE tracked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the source is no git checkout: its tracked files cannot be listed")
endif()
string(REPLACE "\n" ";" tracked "${tracked}")
foreach(path IN LISTS tracked)
    if(path STREQUAL "")
        continue()
    endif()
    get_filename_component(folder "${tree}/${path}" DIRECTORY)
    file(COPY "${SOURCE}/${path}" DESTINATION "${folder}")
endforeach()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_OPTIONS=parallel=${cores}"
                        "${DPKG_BUILDPACKAGE}" -us -uc
                WORKING_DIRECTORY "${tree}" RESULT_VARIABLE status
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildpackage failed:\n${said}")
endif()

file(GLOB changes "${SCRATCH}/tarvolix_${VERSION}_*.changes")
file(GLOB built "${SCRATCH}/tarvolix_${VERSION}_*.deb")
file(GLOB made "${PACKAGES}/tarvolix_*.deb")
if(NOT changes OR NOT built OR NOT made)
    message(FATAL_ERROR "no .changes or .deb made: ${changes} ${built}; CPack's: ${made}")
endif()

file(MAKE_DIRECTORY "${SCRATCH}/lintian-tmp")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}/lintian-tmp"
                        "${LINTIAN}" --pedantic --fail-on error,warning,pedantic ${changes}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds errors, warnings or pedantic notes:\n${said}")
endif()

# The same files as CPack's package.
function(files_of deb out)
    execute_process(COMMAND "${DPKG_DEB}" --contents "${deb}" OUTPUT_VARIABLE listing)
    string(REPLACE "\n" ";" listing "${listing}")
    set(names)
    foreach(line IN LISTS listing)
        if(line MATCHES " \\./(.+)$")
            string(REGEX REPLACE " -> .*" "" name "${CMAKE_MATCH_1}")
            list(APPEND names "${name}")
        endif()
    endforeach()
    list(SORT names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()
files_of("${built}" debian)
files_of("${made}" cpack)
if(NOT debian STREQUAL cpack)
    message(FATAL_ERROR "the source package's files are not CPack's:\n"
                        "  dpkg-buildpackage: ${debian}\n  CPack: ${cpack}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -x "${built}" "${SCRATCH}/unpacked" RESULT_VARIABLE status)
execute_process(COMMAND "${HARDENING_CHECK}" --nocfprotection "${SCRATCH}/unpacked/usr/bin/tarvolix"
                RESULT_VARIABLE hardened OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT hardened EQUAL 0)
    message(FATAL_ERROR "the source package's program is not hardened as Debian asks:\n${said}")
endif()
