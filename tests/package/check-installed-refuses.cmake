# check-installed.cmake fed installed trees that lack something or hold a
# wrong icon: each must be refused with its reason, the intact one accepted.
# Run with -DCHECK=<check-installed.cmake> -DPREFIX=<installed tree> -DSCRATCH=<a folder>
include("${CMAKE_CURRENT_LIST_DIR}/../expect-check.cmake")

function(copy_tree name)
    set(tree "${SCRATCH}/${name}")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    file(COPY "${PREFIX}/" DESTINATION "${tree}")
    set(tree "${tree}" PARENT_SCOPE)
endfunction()

# expected: empty when the check must accept, else the reason it must give.
function(expect tree expected)
    expect_check("the installed tree" "${expected}" -DPREFIX=${tree})
endfunction()

copy_tree(intact)
expect("${tree}" "")

copy_tree(no_french_page)
file(REMOVE "${tree}/share/man/fr/man1/tarvolix.1.gz")
expect("${tree}" "not installed: share/man/fr/man1/tarvolix.1.gz")

copy_tree(no_menu_entry)
file(REMOVE "${tree}/share/applications/tarvolix.desktop")
expect("${tree}" "not installed: share/applications/tarvolix.desktop")

copy_tree(icon_missing)
file(REMOVE "${tree}/share/icons/hicolor/64x64/apps/tarvolix.png")
expect("${tree}" "no 64 x 64 icon installed")

copy_tree(icon_of_another_size)
file(COPY_FILE "${tree}/share/icons/hicolor/16x16/apps/tarvolix.png"
     "${tree}/share/icons/hicolor/48x48/apps/tarvolix.png")
expect("${tree}" "the 48 x 48 icon is no 48 x 48 8-bit RGBA PNG")
