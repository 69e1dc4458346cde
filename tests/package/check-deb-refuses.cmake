# check-deb.cmake fed packages that differ from what it must find: one short
# of an installed file, one without its dependency on Qt. Each must be
# refused with its reason, the package as made accepted.
# Run with -DCHECK=<check-deb.cmake> -DPACKAGES=... -DINSTALLED=... -DDPKG_DEB=...
#          -DLINTIAN=... -DSCRATCH=<a folder>
include("${CMAKE_CURRENT_LIST_DIR}/../expect-check.cmake")

file(GLOB debs "${PACKAGES}/tarvolix_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one tarvolix_*.deb in ${PACKAGES}, found ${count}")
endif()

# A copy of the package, unpacked, changed by `change` (a CMake snippet on
# ${tree}), packed again alone in its folder.
function(broken name change)
    set(dir "${SCRATCH}/${name}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}/packages")
    execute_process(COMMAND "${DPKG_DEB}" -R "${debs}" "${dir}/tree" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${debs}")
    endif()
    set(tree "${dir}/tree")
    cmake_language(EVAL CODE "${change}")
    execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -b "${tree}"
                            "${dir}/packages/tarvolix_broken_amd64.deb"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot pack ${name} again")
    endif()
    set(packages "${dir}/packages" PARENT_SCOPE)
endfunction()

function(expect packages expected)
    expect_check("the package as made" "${expected}" -DPACKAGES=${packages}
                 -DINSTALLED=${INSTALLED} -DDPKG_DEB=${DPKG_DEB} -DLINTIAN=${LINTIAN})
endfunction()

# The package as made, in a folder of its own: the check writes beside
# what it reads, and the package test reads the same folder meanwhile.
file(REMOVE_RECURSE "${SCRATCH}/intact")
file(MAKE_DIRECTORY "${SCRATCH}/intact")
file(COPY ${debs} DESTINATION "${SCRATCH}/intact")
expect("${SCRATCH}/intact" "")

broken(file_missing [[file(REMOVE "${tree}/usr/share/man/fr/man1/tarvolix.1.gz")]])
expect("${packages}" "the package's files are not those cmake --install puts")

broken(no_qt_dependency [[
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nDepends:[^\n]*" "" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
]])
expect("${packages}" "the package does not depend on the Qt widgets library")
