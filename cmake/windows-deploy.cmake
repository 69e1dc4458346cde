# Makes the installed folder run on a Windows machine without Qt: beside
# tarvolix.exe go the DLLs it needs, found from what the executable and the
# plug-ins import (not from a list kept by hand), the platform, style and
# image-format plug-ins Qt loads at run time, and the French translation of
# Qt's own dialogs.

# Qt's own folders, from where its CMake package points.
get_target_property(_tarvolix_qtcore Qt${QT_VERSION_MAJOR}::Core IMPORTED_LOCATION_RELEASE)
if(NOT _tarvolix_qtcore)
    get_target_property(_tarvolix_qtcore Qt${QT_VERSION_MAJOR}::Core LOCATION)
endif()
get_filename_component(TARVOLIX_QT_BIN "${_tarvolix_qtcore}" DIRECTORY)
get_filename_component(TARVOLIX_QT_ROOT "${TARVOLIX_QT_BIN}" DIRECTORY)
set(TARVOLIX_QT_PLUGINS "${TARVOLIX_QT_ROOT}/plugins")

# Where the compiler's own runtime DLLs (libstdc++, libgcc, winpthread) live.
set(TARVOLIX_RUNTIME_DIRS "")
if(NOT MSVC)
    foreach(dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE _tarvolix_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${_tarvolix_dll}" AND EXISTS "${_tarvolix_dll}")
            get_filename_component(_tarvolix_dll "${_tarvolix_dll}" REALPATH)
            get_filename_component(_tarvolix_dir "${_tarvolix_dll}" DIRECTORY)
            list(APPEND TARVOLIX_RUNTIME_DIRS "${_tarvolix_dir}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES TARVOLIX_RUNTIME_DIRS)
endif()

# Qt's French strings: the kit's, else (a cross build) this machine's copy of
# the same Qt release's translations.
# Given empty (the windows preset, without Qt's translations source), the
# file is looked for.
if(DEFINED TARVOLIX_QTBASE_FR AND NOT TARVOLIX_QTBASE_FR)
    unset(TARVOLIX_QTBASE_FR CACHE)
endif()
find_file(TARVOLIX_QTBASE_FR qtbase_fr.qm
          PATHS "${TARVOLIX_QT_ROOT}/translations" /usr/share/qt5/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARVOLIX_QTBASE_FR)
    message(FATAL_ERROR "qtbase_fr.qm not found: install Qt's translations "
                        "(Debian: qttranslations5-l10n) or set TARVOLIX_QTBASE_FR")
endif()

# The objdump that reads Windows executables, for a cross build.
if(CMAKE_CROSSCOMPILING)
    find_program(TARVOLIX_OBJDUMP NAMES ${TARVOLIX_MINGW}-objdump x86_64-w64-mingw32-objdump
                 REQUIRED)
endif()

# Installs target's runtime into destination as a folder that runs as it is.
function(tarvolix_deploy_windows target destination)
    set(plugins "")
    foreach(plugin platforms/qwindows styles/qwindowsvistastyle imageformats/qgif
                   imageformats/qico imageformats/qjpeg)
        set(file "${TARVOLIX_QT_PLUGINS}/${plugin}.dll")
        if(EXISTS "${file}")
            get_filename_component(kind "${plugin}" DIRECTORY)
            install(FILES "${file}" DESTINATION "${destination}/${kind}")
            list(APPEND plugins "${destination}/${plugin}.dll")
        elseif(plugin MATCHES "^(platforms|styles)/")
            message(FATAL_ERROR "Qt has no ${file}: the program could not start or look right")
        endif()
    endforeach()
    install(FILES "${TARVOLIX_QTBASE_FR}" DESTINATION "${destination}/translations")

    install(CODE "
        set(TARVOLIX_DEPLOY_ROOT \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
        set(TARVOLIX_DEPLOY_EXECUTABLE \"$<TARGET_FILE_NAME:${target}>\")
        set(TARVOLIX_DEPLOY_MODULES \"${plugins}\")
        set(TARVOLIX_DEPLOY_DIRS \"${TARVOLIX_QT_BIN};${TARVOLIX_RUNTIME_DIRS}\")
        set(TARVOLIX_DEPLOY_OBJDUMP \"${TARVOLIX_OBJDUMP}\")
        set(TARVOLIX_DEPLOY_STRIP \"${CMAKE_STRIP}\")
        set(TARVOLIX_DEPLOY_ALIASES \"${CMAKE_CURRENT_BINARY_DIR}/dll-aliases\")")
    install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/deploy-runtime.cmake")
endfunction()
