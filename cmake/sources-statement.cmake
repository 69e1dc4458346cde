# The Windows folder's SOURCES.txt: what each of its files is built from and
# where that source is published, beside the binaries of the release (the
# program's source archive and sources/). Written at configure time from
# what this build uses: the Qt kit's record (share/tarvolix/kit.txt), the
# libdeflate source tree, the source of Qt's French strings and the
# compiler's Debian packages. scripts/release ships the same file as the
# release's own SOURCES.txt.
# Needs TARVOLIX_QT_ROOT (windows-deploy.cmake).

set(TARVOLIX_QTBASE_FR_SOURCE "" CACHE STRING
    "The tarball of Qt's translations module that qtbase_fr.qm was made from with lrelease")

set(_statement "${PROJECT_BINARY_DIR}/SOURCES.txt")
# The files of sources/ that the statement names, one per line: what the
# release must ship beside it (cmake/check-shipped-sources.cmake).
set(_list "${PROJECT_BINARY_DIR}/SOURCES.list")
set(_shipped)
set(_v "${PROJECT_VERSION}")
set(_title "Tarvolix ${_v} for Windows: where the source of each file is")
string(REGEX REPLACE "." "=" _rule "${_title}")

# The commit, when built from a checkout: the source archive is made from it.
set(_commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse HEAD
                    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(_commit)
    set(_own "tarvolix-${_v}.tar.gz, made with git archive from commit\n    ${_commit}.")
else()
    set(_own "tarvolix-${_v}.tar.gz, the program's source archive.")
endif()

# Qt: its kit's record, where the kit has one.
set(_qt "Qt ${QT_VERSION} for Windows; its source is Qt's own for that release.")
set(_record "${TARVOLIX_QT_ROOT}/share/tarvolix/kit.txt")
if(EXISTS "${_record}")
    file(STRINGS "${_record}" _package REGEX "^source-package: ")
    file(STRINGS "${_record}" _version REGEX "^source-version: ")
    file(STRINGS "${_record}" _recipe REGEX "^recipe: ")
    string(REGEX REPLACE "^[^:]*: " "" _package "${_package}")
    string(REGEX REPLACE "^[^:]*: " "" _version "${_version}")
    string(REGEX REPLACE "^[^:]*: " "" _recipe "${_recipe}")
    get_filename_component(_recipe "${_recipe}" NAME)
    list(APPEND _shipped "sources/${_package}_${_version}.dsc" "sources/${_recipe}")
    set(_qt "Qt ${QT_VERSION}, from Debian's source package ${_package}, version
    ${_version}:
      sources/${_package}_${_version}.dsc and the tarballs it names,
    built with sources/${_recipe} (the kit's recipe: Debian's patches
    applied, cross-compiled with mingw-w64 as DLLs).")
endif()

# libdeflate: the source tree compiled into the program, with its package.
set(_deflate "")
if(TARVOLIX_LIBDEFLATE_SOURCE AND EXISTS "${TARVOLIX_LIBDEFLATE_SOURCE}/debian/changelog")
    file(STRINGS "${TARVOLIX_LIBDEFLATE_SOURCE}/debian/changelog" _line LIMIT_COUNT 1)
    string(REGEX REPLACE "^[^(]*\\(([^)]*)\\).*" "\\1" _deflate_version "${_line}")
    get_filename_component(_deflate_dir "${TARVOLIX_LIBDEFLATE_SOURCE}" DIRECTORY)
    file(GLOB _deflate_files RELATIVE "${_deflate_dir}" "${_deflate_dir}/*.dsc"
         "${_deflate_dir}/*.tar.*")
    list(SORT _deflate_files)
    list(TRANSFORM _deflate_files PREPEND "sources/" OUTPUT_VARIABLE _deflate_shipped)
    list(APPEND _shipped ${_deflate_shipped})
    string(REPLACE ";" "\n      sources/" _deflate_files "${_deflate_files}")
    set(_deflate "
    Built in: libdeflate, from Debian's source package libdeflate, version
    ${_deflate_version} (Debian's patches applied):
      sources/${_deflate_files}")
endif()

# Qt's French strings.
if(TARVOLIX_QTBASE_FR_SOURCE)
    get_filename_component(_tarball "${TARVOLIX_QTBASE_FR_SOURCE}" NAME)
    list(APPEND _shipped "sources/${_tarball}")
    set(_french "Made with lrelease from translations/qtbase_fr.ts of Qt's translations
    module at its LGPL release ${QT_VERSION}:
      sources/${_tarball}")
else()
    set(_french "Debian's qttranslations5-l10n, from Debian's source package of Qt's
    translations for Qt ${QT_VERSION} (qttranslations-opensource-src).")
endif()

# The compiler's runtime: Debian's packages, named, not shipped. The DLLs of
# GCC's runtime are built from GCC's own source package (gcc-12 on Debian 12),
# whose version leads the cross compiler's; winpthreads is mingw-w64's.
set(_runtime "The compiler's Debian packages, from their source packages (not
    shipped; apt-get source fetches them).")
find_program(TARVOLIX_DPKG_QUERY dpkg-query)
if(TARVOLIX_DPKG_QUERY)
    execute_process(COMMAND "${TARVOLIX_DPKG_QUERY}" -W "-f=\${Version} \${source:Package}=\${source:Version}"
                            gcc-mingw-w64-x86-64-posix-runtime
                    OUTPUT_VARIABLE _gcc ERROR_QUIET)
    execute_process(COMMAND "${TARVOLIX_DPKG_QUERY}" -W "-f=\${source:Package}=\${source:Version}"
                            mingw-w64-x86-64-dev
                    OUTPUT_VARIABLE _mingw ERROR_QUIET)
    # 12.2.0-14+deb12u1+25.2+b1: GCC 12.2.0-14+deb12u1, packaged by gcc-mingw-w64 25.2.
    if(_gcc MATCHES "^(([0-9]+)\\.[0-9.]+-[^+ ]+(\\+deb[0-9]+u[0-9]+)?)\\+[^ ]* (.+)$" AND _mingw)
        set(_gcc_source "gcc-${CMAKE_MATCH_2}=${CMAKE_MATCH_1}")
        set(_runtime "GCC's runtime under the GCC Runtime Library Exception, winpthreads
    under permissive licences; Debian's source packages, not shipped here:
      apt-get source --download-only ${_gcc_source} ${_mingw}
    (GCC's runtime built from ${_gcc_source} by Debian's cross-compiler
    packaging ${CMAKE_MATCH_4}).")
    endif()
endif()

file(WRITE "${_statement}" "${_title}
${_rule}

The source of every file of this folder is published beside the binaries
of the release: the program's source archive, and the source packages of
what it ships in sources/ (the release's SOURCES.txt is this text).

tarvolix.exe
    Tarvolix ${_v}: ${_own}${_deflate}

Qt5Core.dll, Qt5Gui.dll, Qt5Widgets.dll, platforms/, styles/, imageformats/
    ${_qt}

translations/qtbase_fr.qm
    ${_french}

libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll
    ${_runtime}

The Debian package (tarvolix_${_v}_amd64.deb) is built from the same
source archive and links Debian's own Qt and libdeflate, which its
dependencies name.
")
# With the line ends Notepad wants, as the folder's other texts.
file(READ "${_statement}" _text)
string(REPLACE "\n" "\r\n" _text "${_text}")
file(WRITE "${_statement}" "${_text}")
list(JOIN _shipped "\n" _shipped)
file(WRITE "${_list}" "${_shipped}\n")
install(FILES "${_statement}" DESTINATION .)
