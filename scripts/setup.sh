# Shared by scripts/run and scripts/test: installs the Debian/Ubuntu packages
# that are missing, and nothing when everything is there.
# shellcheck shell=bash

# Packages needed to build and run the tool.
# qttranslations5-l10n: the toolkit's own dialogs and buttons in French;
# libdeflate-dev: the PNG encoder's compressor; zlib1g-dev: zlib, which it
# checks small pictures with.
TARVOLIX_BUILD_PACKAGES=(g++ make cmake qtbase5-dev qtbase5-dev-tools qttranslations5-l10n
    libdeflate-dev zlib1g-dev)
# pngcheck: a reader of PNG files of its own; xvfb, xauth and openbox: a
# virtual desktop with a window manager, where windows have real frames, and
# wmctrl to close one as its close button does;
# dbus, at-spi2-core and python3-pyatspi: the accessibility bus and a client
# that reads the program as a screen reader does; x11-utils: xwininfo, to see
# the program's window on the display before the bus starts; dosfstools,
# exfatprogs, fusefat and exfat-fuse: FAT and exFAT disk images mounted
# through FUSE, as USB sticks are, for the write tests; valgrind: batches
# under memcheck; binutils-mingw-w64-x86-64: windres, to compile the Windows
# icon resource.
TARVOLIX_TEST_PACKAGES=(pngcheck xvfb xauth openbox wmctrl dbus-daemon dbus-bin at-spi2-core
    dosfstools exfatprogs fusefat exfat-fuse
    python3-pyatspi x11-utils valgrind binutils-mingw-w64-x86-64)

tarvolix_missing_packages() {
    local pkg
    for pkg in "$@"; do
        [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = 'install ok installed' ] \
            || printf '%s\n' "$pkg"
    done
}

tarvolix_install() {
    local missing
    mapfile -t missing < <(tarvolix_missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null
}

# Qt wants a private runtime folder; a session without one (root in CI, a
# plain ssh login) gets a fresh one rather than Qt's warning on every start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvolix-runtime.XXXXXX")
    export XDG_RUNTIME_DIR
    tarvolix_own_runtime_dir=$XDG_RUNTIME_DIR
fi

# What a script leaves behind when it ends: only the runtime folder it made
# itself (one it inherited belongs to its caller). A script with an EXIT trap
# of its own calls this from it.
tarvolix_cleanup() {
    if [ -n "${tarvolix_own_runtime_dir:-}" ]; then
        rm -rf "$tarvolix_own_runtime_dir"
    fi
}
trap tarvolix_cleanup EXIT

# The project's version, from project() in CMakeLists.txt, where alone it is written.
tarvolix_version() {
    sed -n 's/^project(Tarvolix VERSION \([0-9.]*\) .*/\1/p' "$TARVOLIX_ROOT/CMakeLists.txt"
}

# Downloads a Debian source package (NAME or NAME=VERSION) into the current
# folder. When apt has no deb-src entry, one is derived from Debian's own
# entry for a private apt configuration, in a folder of its own that goes
# afterwards: the system's apt configuration stays as it was.
tarvolix_fetch_source() {
    apt-get source --download-only "$1" </dev/null && return 0
    # Debian's source packages come from the same archive as its binary ones.
    [ -f /etc/apt/sources.list.d/debian.sources ] \
        || { echo "apt has no deb-src entry and no debian.sources to derive one from" >&2; return 1; }
    local private status=0
    private=$(mktemp -d "${TMPDIR:-/tmp}/tarvolix-apt.XXXXXX") || return 1
    mkdir -p "$private/sources.list.d" "$private/lists/partial" "$private/cache/archives/partial"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$private/sources.list.d/debian-src.sources"
    local apt_private=(-o "Dir::Etc::SourceList=/dev/null"
        -o "Dir::Etc::SourceParts=$private/sources.list.d" -o "Dir::State::Lists=$private/lists"
        -o "Dir::Cache=$private/cache")
    { apt-get "${apt_private[@]}" update -q </dev/null >&2 \
        && apt-get "${apt_private[@]}" source --download-only "$1" </dev/null; } || status=$?
    rm -rf "$private"
    return "$status"
}

# Configures with the CMake preset $1 into the folder $2, with the remaining
# arguments as CMake options, and builds.
tarvolix_build() {
    local preset=$1 dir=$2
    shift 2
    cmake -S "$TARVOLIX_ROOT" --preset "$preset" -B "$dir" "$@"
    cmake --build "$dir" --parallel "$(nproc 2>/dev/null || echo 2)"
}

# The Windows cross build: the compiler, Wine to run what it makes, NSIS and
# zip for the installer, icoutils to read the icon back, and Qt's French
# strings (the same release's, from this machine) for the Windows folder.
# libdeflate-dev and dpkg-dev: which libdeflate Debian has, and its source
# package unpacked, which the Windows program is built from; qttools5-dev-tools:
# lrelease, which makes Qt's French strings from their source when it is here.
TARVOLIX_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix cmake make wine wine64 nsis zip icoutils
    qttranslations5-l10n xz-utils libz-mingw-w64-dev libdeflate-dev dpkg-dev qttools5-dev-tools)

# Qt's translations module, whose source apt does not serve here: the tarball
# named by TARVOLIX_QTTRANSLATIONS_TARBALL, else the one in shared/qt-sources
# beside the project's folder. Its path on standard output; status 1 when
# there is none.
tarvolix_qttranslations_tarball() {
    local found=${TARVOLIX_QTTRANSLATIONS_TARBALL-}
    if [ -z "$found" ]; then
        local candidates
        shopt -s nullglob
        candidates=("$(dirname "$TARVOLIX_ROOT")"/shared/qt-sources/qttranslations-everywhere-src-*.tar.xz)
        shopt -u nullglob
        [ "${#candidates[@]}" -gt 0 ] && found=${candidates[-1]}
    fi
    [ -n "$found" ] && [ -f "$found" ] || return 1
    realpath "$found"
}

# Qt's French strings made with lrelease from that source, once (cached), and
# compared with the file Debian's qttranslations5-l10n ships (a warning when
# they differ: the file made here is then the one whose source is shipped).
# The .qm's path on standard output; status 1 without the source.
tarvolix_qtbase_fr() {
    local tarball dir
    tarball=$(tarvolix_qttranslations_tarball) || return 1
    dir=${TARVOLIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvolix}/qtbase_fr-$(sha256sum "$tarball" | cut -c1-16)
    if [ ! -f "$dir/complete" ]; then
        rm -rf "$dir.partial"
        mkdir -p "$dir.partial"
        tar -xJf "$tarball" -C "$dir.partial" --strip-components=2 \
            --wildcards '*/translations/qtbase_fr.ts' \
            && /usr/lib/qt5/bin/lrelease -silent "$dir.partial/qtbase_fr.ts" -qm "$dir.partial/qtbase_fr.qm" >&2 \
            && [ -s "$dir.partial/qtbase_fr.qm" ] || return 1
        touch "$dir.partial/complete"
        rm -rf "$dir"
        mv "$dir.partial" "$dir"
    fi
    cmp -s "$dir/qtbase_fr.qm" /usr/share/qt5/translations/qtbase_fr.qm \
        || echo "warning: qtbase_fr.qm made from $(basename "$tarball") is not Debian's" >&2
    printf '%s\n' "$dir/qtbase_fr.qm"
}

# The folder where Debian's source package of the libdeflate this machine
# has (libdeflate-dev's) is fetched and unpacked, once: kept in the cache
# beside the Qt kit. dpkg-source checks the tarballs against the .dsc's
# checksums (apt has checked the .dsc against the archive's signed index).
# The folder, with its .dsc, on standard output.
tarvolix_libdeflate_source() {
    local version dir
    version=$(dpkg-query -W -f='${source:Version}' libdeflate-dev) || return 1
    dir=${TARVOLIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvolix}/libdeflate_$version
    if [ ! -f "$dir/complete" ]; then
        rm -rf "$dir.partial"
        mkdir -p "$dir.partial"
        (cd "$dir.partial" && tarvolix_fetch_source "libdeflate=$version" >&2 \
            && dpkg-source -x ./*.dsc tree >&2) || return 1
        touch "$dir.partial/complete"
        rm -rf "$dir"
        mv "$dir.partial" "$dir"
    fi
    printf '%s\n' "$dir"
}

# What the windows preset reads from the environment: the Qt kit (from
# scripts/windows-kit), libdeflate's source tree, and Qt's French strings
# made from their source when it is here (else, left empty, the build takes
# Debian's copy of the same file).
tarvolix_windows_environment() {
    local deflate qm
    TARVOLIX_QT_WINDOWS=$(bash "$TARVOLIX_ROOT/scripts/windows-kit" | tail -n 1)
    deflate=$(tarvolix_libdeflate_source) \
        || { echo "libdeflate's source package could not be fetched" >&2; return 1; }
    TARVOLIX_LIBDEFLATE_SOURCE=$deflate/tree
    TARVOLIX_QTBASE_FR= TARVOLIX_QTBASE_FR_SOURCE=
    if qm=$(tarvolix_qtbase_fr); then
        TARVOLIX_QTBASE_FR=$qm
        TARVOLIX_QTBASE_FR_SOURCE=$(tarvolix_qttranslations_tarball)
    fi
    export TARVOLIX_QT_WINDOWS TARVOLIX_LIBDEFLATE_SOURCE TARVOLIX_QTBASE_FR TARVOLIX_QTBASE_FR_SOURCE
}
