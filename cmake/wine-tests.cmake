# The test programs of a cross build run under Wine, headless, in a Wine
# prefix of the build's own that the wine_prefix fixture makes before any test.
#
# Wine hands Windows programs no QT_* variable of this machine, so Qt finds
# its plug-ins the way an installed Qt does, relative to its DLLs: a small
# mirror of the kit (bin/ with the Qt and compiler DLLs, plugins/) whose bin/
# is on Wine's PATH; and the offscreen platform is set in the prefix's own
# environment.
include(${PROJECT_SOURCE_DIR}/cmake/windows-deploy.cmake)

set(TARVOLIX_WINE_QT "${CMAKE_BINARY_DIR}/wine-qt")
file(MAKE_DIRECTORY "${TARVOLIX_WINE_QT}/bin")
foreach(dir IN ITEMS ${TARVOLIX_QT_BIN} ${TARVOLIX_RUNTIME_DIRS})
    file(GLOB _tarvolix_found "${dir}/*.dll")
    foreach(dll IN LISTS _tarvolix_found)
        get_filename_component(_tarvolix_name "${dll}" NAME)
        if(NOT EXISTS "${TARVOLIX_WINE_QT}/bin/${_tarvolix_name}")
            file(CREATE_LINK "${dll}" "${TARVOLIX_WINE_QT}/bin/${_tarvolix_name}" SYMBOLIC)
        endif()
    endforeach()
endforeach()
if(NOT EXISTS "${TARVOLIX_WINE_QT}/plugins")
    file(CREATE_LINK "${TARVOLIX_QT_PLUGINS}" "${TARVOLIX_WINE_QT}/plugins" SYMBOLIC)
endif()

set(TARVOLIX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
# Wine's server keeps its socket folder in TMPDIR and leaves it there.
set(TARVOLIX_WINE_TMPDIR "${CMAKE_BINARY_DIR}/wine-tmp")
file(MAKE_DIRECTORY "${TARVOLIX_WINE_TMPDIR}")
set(TARVOLIX_WINE_ENVIRONMENT
    "WINEPREFIX=${TARVOLIX_WINE_PREFIX}"
    "TMPDIR=${TARVOLIX_WINE_TMPDIR}"
    "WINEPATH=Z:${TARVOLIX_WINE_QT}/bin"
    "WINEDEBUG=-all"
    # No menu entries or icons of Wine's in the user's home.
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")

add_test(NAME wine_prefix
         COMMAND ${CMAKE_COMMAND} -DWINE=${TARVOLIX_WINE} -DPREFIX=${TARVOLIX_WINE_PREFIX}
                 -P ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.cmake)
add_test(NAME wine_server_stop
         COMMAND ${CMAKE_COMMAND} -DWINE=${TARVOLIX_WINE} -DPREFIX=${TARVOLIX_WINE_PREFIX} -DSTOP=ON
                 -P ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 120
                     ENVIRONMENT "${TARVOLIX_WINE_ENVIRONMENT}")
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine
                     ENVIRONMENT "${TARVOLIX_WINE_ENVIRONMENT}")

# The French translation of Qt's dialogs, where an installed program finds it.
file(COPY "${TARVOLIX_QTBASE_FR}" DESTINATION "${CMAKE_CURRENT_BINARY_DIR}/translations")
