# The release's check of its source statement (cmake/check-shipped-sources.cmake)
# fed statements and releases that do not match: each must be refused with
# its reason, and the matching one accepted.
# Run with -DCHECK=<the check script> -DSCRATCH=<a folder of its own>
include("${CMAKE_CURRENT_LIST_DIR}/expect-check.cmake")

function(make_release name)
    set(dir "${SCRATCH}/${name}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}/sources")
    file(WRITE "${dir}/sources/lib_1.0.orig.tar.xz" "the upstream source")
    file(WRITE "${dir}/sources/lib_1.0-1.debian.tar.xz" "Debian's changes")
    file(WRITE "${dir}/sources/recipe.sh" "how the kit is built")
    file(SHA256 "${dir}/sources/lib_1.0.orig.tar.xz" orig)
    file(SHA256 "${dir}/sources/lib_1.0-1.debian.tar.xz" debian)
    file(WRITE "${dir}/sources/lib_1.0-1.dsc" "Format: 3.0 (quilt)
Source: lib
Checksums-Sha256:
 ${orig} 19 lib_1.0.orig.tar.xz
 ${debian} 16 lib_1.0-1.debian.tar.xz
Files:
 0123 19 lib_1.0.orig.tar.xz
")
    file(WRITE "${dir}/SOURCES.list" "sources/lib_1.0-1.dsc\nsources/recipe.sh\n")
    set(release "${dir}" PARENT_SCOPE)
endfunction()

# expected: empty when the check must accept, else the reason it must give.
function(expect release expected)
    expect_check("a release that matches its statement" "${expected}"
                 -DLIST=${release}/SOURCES.list -DRELEASE=${release})
endfunction()

make_release(matching)
expect("${release}" "")

make_release(statement_names_a_missing_file)
file(APPEND "${release}/SOURCES.list" "sources/qttranslations_5.15.8.tar.xz\n")
expect("${release}" "names sources/qttranslations_5.15.8.tar.xz, which is not shipped")

make_release(tarball_missing)
file(REMOVE "${release}/sources/lib_1.0-1.debian.tar.xz")
expect("${release}" "names sources/lib_1.0-1.debian.tar.xz, which is not shipped")

make_release(tarball_changed)
file(WRITE "${release}/sources/lib_1.0.orig.tar.xz" "another upstream source")
expect("${release}" "sources/lib_1.0.orig.tar.xz is not the file")

make_release(unnamed_file)
file(WRITE "${release}/sources/stray.tar.xz" "shipped, but named nowhere")
expect("${release}" "sources/stray.tar.xz is shipped, but the source statement does not name it")

make_release(no_list)
file(REMOVE "${release}/SOURCES.list")
expect("${release}" "no list of shipped sources")

make_release(description_without_checksums)
file(READ "${release}/sources/lib_1.0-1.dsc" description)
string(REGEX REPLACE "Checksums-Sha256:\n[^F]*" "" description "${description}")
file(WRITE "${release}/sources/lib_1.0-1.dsc" "${description}")
expect("${release}" "sources/lib_1.0-1.dsc names no file with its SHA-256")

make_release(description_missing_one_checksum)
file(READ "${release}/sources/lib_1.0-1.dsc" description)
string(REGEX REPLACE " [0-9a-f]+ 16 lib_1.0-1.debian.tar.xz\n" "" description "${description}")
file(WRITE "${release}/sources/lib_1.0-1.dsc" "${description}")
expect("${release}"
    "sources/lib_1.0-1.debian.tar.xz is shipped, but the source statement does not name it")
