#!/usr/bin/env bash
# The Windows installer, as a user meets it, under Wine in a fresh prefix of
# its own:
#  - the wizard speaks French under a French Windows, English under others;
#  - clicked through with Return alone, it installs, and its last page starts
#    the program ("Lancer Tarvolix", ticked);
#  - silently installed, the program, its Start-menu entries and its Apps &
#    features entry are there; the installed tarvolix.exe, started on a
#    virtual X display under a window manager and driven with the keyboard
#    through one run over the samples, writes the same pixels as the Linux
#    build's batch run;
#  - the uninstaller leaves nothing behind, in English and in French.
# Usage: windows-installer.sh PACKAGES HOST_BUILD SAMPLES VERSION X11_WAITS WORK
set -euo pipefail
packages=$1 linux_build=$2 samples=$3 version=$4 x11_waits=$5 work=$6
. "$x11_waits"
for tool in tarvolix_batch_child tarvolix_pixel_digest; do
    [ -x "$linux_build/tests/$tool" ] || {
        echo "no Linux build with its tests in $linux_build, to compare the pixels with: skipped"
        exit 77
    }
done
shopt -s nullglob
installers=("$packages"/tarvolix-*-win64.exe)
shopt -u nullglob
[ "${#installers[@]}" = 1 ] || { echo "expected one installer in $packages" >&2; exit 1; }
installer=${installers[0]}

rm -rf "$work"
mkdir -p "$work"
# What the window manager, Wine and the toolkit keep for the user (logs,
# caches, the dialogs' history) stays in $work, not in the user's home.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
# Wine's server leaves its socket folder in TMPDIR.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
# No menu entries, icons or file associations of Wine's in the user's home.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
trap 'wineserver -k 2>/dev/null || true' EXIT
quiet_wine() { wine "$@" 2> >(grep -v 'Read access denied for device' >&2); }
quiet_wine wineboot --init >/dev/null
wineserver -w

# The wizard speaks French where Windows does, English elsewhere (German
# included): Wine takes the Windows language from LANG. Clicked through in
# French, the finish page's "Lancer Tarvolix" (ticked) starts the program.
installer_titles() {
    set -euo pipefail
    local installer=$1 program_title=$2 lang title wizard
    # The French one last: it installs, and an installed program makes a
    # wizard ask first whether to uninstall it.
    for lang in de_DE.UTF-8 en_US.UTF-8 fr_FR.UTF-8; do
        LANG=$lang LC_ALL=$lang wine "$installer" >/dev/null 2>&1 &
        wizard=$(tarvolix_wait_for_window Tarvolix)
        title=$(xdotool getwindowname "$wizard" 2>/dev/null || true)
        echo "$lang: $title"
        if [ "$lang" = fr_FR.UTF-8 ]; then
            # Return on each page (welcome, licence, folder, Start-menu
            # folder, the finish page), until the program's window is up.
            program_up() {
                xdotool search --onlyvisible --name "^$program_title\$" >/dev/null 2>&1 && return 0
                xdotool windowfocus "$wizard" key Return 2>/dev/null || true
                return 1
            }
            tarvolix_poll "Return through the French wizard did not start the program" program_up
            echo "fr_FR.UTF-8: the finish page started the program"
        fi
        wineserver -k || true
        wait || true
    done
}

titles=$(xvfb-run -a -s '-screen 0 1024x768x24' \
    bash -c "$(declare -f installer_titles; tarvolix_x11_waits); installer_titles \"\$@\"" \
    installer_titles "$installer" "Tarvolix $version")
wineserver -w
expected="de_DE.UTF-8: Tarvolix $version Setup
en_US.UTF-8: Tarvolix $version Setup
fr_FR.UTF-8: Installation de Tarvolix $version
fr_FR.UTF-8: the finish page started the program"
[ "$titles" = "$expected" ] || { printf 'the installer speaks the wrong language:\n%s\n' "$titles" >&2; exit 1; }
echo "the installer speaks French under a French Windows, English under others; its last page starts the program"

quiet_wine "$installer" /S
wineserver -w
drive_c=$WINEPREFIX/drive_c
installed=$drive_c/Program\ Files/Tarvolix
menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolix'
for f in tarvolix.exe Uninstall.exe platforms/qwindows.dll translations/qtbase_fr.qm LICENSE.txt \
         LGPL-3.0.txt THIRD-PARTY-NOTICES.txt SOURCES.txt LISEZ-MOI.txt; do
    [ -f "$installed/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
shortcut=$(find "$menu" -name 'Tarvolix.lnk' | head -n 1)
[ -n "$shortcut" ] || { echo "no Start-menu entry Tarvolix" >&2; exit 1; }
grep -aq 'tarvolix.exe' "$shortcut" || { echo "the Start-menu entry does not open tarvolix.exe" >&2; exit 1; }
# It starts the program in the user's own folder (its first chooser opens
# there), not in the install folder: the link's working folder, in UTF-16.
grep -aqP '%\x00U\x00S\x00E\x00R\x00P\x00R\x00O\x00F\x00I\x00L\x00E\x00%\x00' "$shortcut" \
    || { echo "the Start-menu entry does not start in the user's folder" >&2; exit 1; }
# The Start-menu folder is named like the install folder, without the version.
for f in Tarvolix.lnk Uninstall.lnk; do
    [ -f "$menu/Tarvolix/$f" ] || { echo "no $f in the Start-menu folder Tarvolix" >&2; exit 1; }
done
registered=$(quiet_wine reg query "$uninstall_key" | tr -d '\r')
for value in NoModify NoRepair; do
    grep -Eq "^ *$value +REG_DWORD +0x1\b" <<<"$registered" \
        || { echo "the uninstall entry's $value is no DWORD 1: $registered" >&2; exit 1; }
done
grep -q 'DisplayIcon.*tarvolix.exe' <<<"$registered" \
    || { echo "the uninstall entry shows no gear icon: $registered" >&2; exit 1; }
# Where it is, what it takes (KiB, a DWORD) and its home page.
grep -Eq '^ *InstallLocation +REG_SZ +C:\\Program Files\\Tarvolix$' <<<"$registered" \
    || { echo "the uninstall entry names no install folder: $registered" >&2; exit 1; }
size=$(sed -n 's/^ *EstimatedSize *REG_DWORD *0x\([0-9a-f]*\).*/\1/p' <<<"$registered")
installed_kib=$(du -sk "$installed" | cut -f1)
[ -n "$size" ] && [ "$((16#$size))" -gt $((installed_kib / 2)) ] && [ "$((16#$size))" -le $((installed_kib * 2)) ] \
    || { echo "the uninstall entry's size is not the folder's $installed_kib KiB: $registered" >&2; exit 1; }
grep -Eq '^ *URLInfoAbout +REG_SZ +https?://' <<<"$registered" \
    || { echo "the uninstall entry links no home page: $registered" >&2; exit 1; }
# Wine's desktop, started above without a display, must be gone before the
# program starts on one, or its window would be drawn nowhere.
wineserver -w

# The same run on Linux, for the pixels to compare with.
mkdir -p "$work/linux" "$work/windows"
QT_QPA_PLATFORM=offscreen "$linux_build/tests/tarvolix_batch_child" \
    "$samples/template.png" "$samples/wheels" "$work/linux" \
    2> >(grep -v -e 'does not support propagateSizeHints' -e '^peak memory:' >&2)
echo # the summary ends without a line break

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
drive_run() {
    set -euo pipefail
    local template=$1 wheels=$2 output=$3 title=$4
    # Wine's own dialogs in English, whatever this machine's language.
    export LC_ALL=C.UTF-8 LANG=C.UTF-8
    answer() { # types a path into the chooser titled $1 once it has the keys, then Return
        local chooser
        chooser=$(tarvolix_wait_for_window "$1")
        tarvolix_wait_for_focus "$chooser" "the chooser $1 came up"
        xdotool type --delay 15 "$2"
        xdotool key Return
        tarvolix_wait_window_gone "$1"
        tarvolix_wait_for_focus "$main" "the chooser $1"
    }
    # A window manager, as on a desktop: it frames the windows and gives the
    # focus, here as a Windows user's would.
    openbox >/dev/null 2>&1 &
    local window_manager=$!
    tarvolix_wait_for_window_manager
    wine 'C:\Program Files\Tarvolix\tarvolix.exe' 2>/dev/null &
    local program=$!
    local main
    main=$(tarvolix_wait_for_window "^$title\$")
    echo "window $title is up"
    xdotool windowfocus "$main" 2>/dev/null || true
    tarvolix_wait_for_focus "$main" "the window came up"
    xdotool key space # the first button has the focus
    answer '^Sélectionner une image$' "$template"
    # Wine's folder chooser, titled by Wine since the tool gives it no caption.
    xdotool key Tab space
    answer '^Select Folder$' "$wheels"
    xdotool key Tab space
    answer '^Select Folder$' "$output"
    # Past the resize group's box and its two limits to "4- Lancer".
    xdotool key Tab Tab Tab Tab space
    local summary
    summary=$(tarvolix_wait_for_window "^$title\$" "$main")
    tarvolix_wait_for_focus "$summary" "the summary came up"
    xdotool key Return
    tarvolix_wait_for_focus "$main" "the summary"
    echo "the window had the keyboard focus back after each chooser and after the summary"
    # Closed as its close button closes it, through the window manager: the
    # program ends.
    wmctrl -i -c "$main"
    for _ in $(seq 150); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$program" 2>/dev/null; then
        echo "the program still runs 30 s after its window was closed" >&2
        return 1
    fi
    echo "closed through the window manager, the program ended"
    wineserver -k
    kill "$window_manager" 2>/dev/null || true
    wait || true
}
xvfb-run -a -s '-screen 0 1280x1024x24' \
    bash -c "$(declare -f drive_run; tarvolix_x11_waits); drive_run \"\$@\"" drive_run \
    "$(windows_path "$samples/template.png")" \
    "$(windows_path "$samples/wheels")" "$(windows_path "$work/windows")" \
    "Tarvolix $version"

digest() {
    (
        cd "$1" && shopt -s nullglob && local files=(*)
        QT_QPA_PLATFORM=offscreen "$linux_build/tests/tarvolix_pixel_digest" "${files[@]}"
    )
}
linux_pixels=$(digest "$work/linux")
windows_pixels=$(digest "$work/windows")
[ -n "$linux_pixels" ] && [ "$linux_pixels" = "$windows_pixels" ] || {
    echo "the Windows run's outputs differ from Linux's:" >&2
    diff <(echo "$linux_pixels") <(echo "$windows_pixels") >&2 || true
    exit 1
}
echo "the installed program made $(wc -l <<<"$windows_pixels") wheels, pixel for pixel as on Linux"

quiet_wine 'C:\Program Files\Tarvolix\Uninstall.exe' /S
wineserver -w
# Installed again on a French Windows: the uninstaller's shortcut in French.
# Wine names files in its locale's encoding, so the French locale is made
# here, privately (LOCPATH), for an é to reach a file name.
mkdir -p "$work/locales"
localedef -i fr_FR -f UTF-8 "$work/locales/fr_FR.UTF-8" >/dev/null 2>&1 \
    || { echo "cannot make the fr_FR.UTF-8 locale" >&2; exit 1; }
french=(env LOCPATH="$work/locales" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8)
"${french[@]}" wine "$installer" /S 2> >(grep -v 'Read access denied for device' >&2)
wineserver -w
[ -f "$menu/Tarvolix/Désinstaller.lnk" ] \
    || { echo "no French uninstall shortcut: $(ls "$menu/Tarvolix")" >&2; exit 1; }
"${french[@]}" wine 'C:\Program Files\Tarvolix\Uninstall.exe' /S \
    2> >(grep -v 'Read access denied for device' >&2)
wineserver -w
left=$(find "$drive_c" -iname '*tarvolix*')
[ -z "$left" ] || { echo "left behind after uninstalling:" >&2; echo "$left" >&2; exit 1; }
if quiet_wine reg query "$uninstall_key" >/dev/null 2>&1 \
    || quiet_wine reg query 'HKLM\Software\Tarvolix' >/dev/null 2>&1; then
    echo "the registry still holds Tarvolix after uninstalling" >&2
    exit 1
fi
echo "installed, ran, uninstalled: nothing left behind"
