# The Debian package CPack made into PACKAGES: it depends on the Qt widgets
# library it links, it holds exactly the files that cmake --install puts in
# INSTALLED (under /usr), and lintian finds nothing to say of it, pedantic
# notes included.
# Run with -DPACKAGES=... -DINSTALLED=... -DDPKG_DEB=... -DLINTIAN=...
file(GLOB debs "${PACKAGES}/tarvolix_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one tarvolix_*.deb in ${PACKAGES}, found ${count}: ${debs}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${debs}" Depends OUTPUT_VARIABLE depends
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT depends MATCHES "libqt(5widgets5|6widgets6)")
    message(FATAL_ERROR "the package does not depend on the Qt widgets library: ${depends}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --fsys-tarfile "${debs}" OUTPUT_FILE "${PACKAGES}/files.tar"
                RESULT_VARIABLE status)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${PACKAGES}/files.tar"
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT status EQUAL 0 OR NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the files of ${debs}")
endif()
string(REPLACE "\n" ";" listing "${listing}")
set(packaged)
foreach(entry IN LISTS listing)
    if(entry MATCHES "^\\./usr/(.*[^/])$")
        list(APPEND packaged "${CMAKE_MATCH_1}")
    endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE "${INSTALLED}" "${INSTALLED}/*")
list(SORT packaged)
list(SORT installed)
if(NOT packaged STREQUAL installed)
    message(FATAL_ERROR "the package's files are not those cmake --install puts:\n"
                        "  packaged:  ${packaged}\n  installed: ${installed}")
endif()

# lintian leaves a scratch folder of its own in TMPDIR: it is kept here.
file(MAKE_DIRECTORY "${PACKAGES}/lintian-tmp")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${PACKAGES}/lintian-tmp"
                        "${LINTIAN}" --pedantic --fail-on error,warning,pedantic "${debs}"
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds errors, warnings or pedantic notes:\n${said}")
endif()
