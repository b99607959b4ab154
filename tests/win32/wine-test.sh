#!/bin/bash
# Runs one section of test_win32.exe under Wine, in a Wine prefix and an X
# display of its own that end with the test.
# Usage: wine-test.sh [--wine32] [--dpi N] [--font FILE] [--dlls OVERRIDE]...
#                     [--screenshot REFERENCE.png] BIN SECTION [ARGS...]
#        wine-test.sh [--wine32] --script SCRIPT [ARGS...]
#   --wine32       runs the program under Debian's 32-bit loader (the 32-bit
#                  build); by default Debian's 64-bit loader runs it
#   --dpi N        Windows' LogPixels setting
#   --font FILE    installs FILE into the prefix's Fonts folder
#   --dlls X       added to WINEDLLOVERRIDES (e.g. winscard=n); repeatable
#   --system32 F   copies the DLL F into the prefix's System32 (where a
#                  program that loads only system DLLs finds it)
#   --locale L     runs Wine in the Unix locale L (zh_CN.UTF-8: a Chinese
#                  Windows), made with localedef in the test's own folder
#                  where the machine has not generated it
#   --script       runs SCRIPT with bash in the prefix instead; it finds
#                  the test's loader in WINELOADER, and both in WINE64 and
#                  WINE32
#   --screenshot   compares the section's read.bmp with REFERENCE.png, pixel
#                  for pixel; ZELVIK_UPDATE_SCREENSHOTS=1 writes it instead
# Paths after SECTION that name existing files are passed as Windows paths.
#
# Every Wine program is started by a loader's own path, never by Debian's
# `wine` command: that one picks the 32-bit loader whenever wine32 is
# installed, which a kernel without 32-bit support cannot start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's loaders (packages wine64 and wine32).
export WINE64=/usr/lib/wine/wine64 WINE32=/usr/lib/wine/wine
loader=$WINE64
dpi=
font=
system32=
dlls=
reference=
script=
locale=
while [ $# -gt 0 ]; do
    case $1 in
        --wine32) loader=$WINE32; shift ;;
        --dpi) dpi=$2; shift 2 ;;
        --font) font=$2; shift 2 ;;
        --dlls) dlls+="$2;"; shift 2 ;;
        --system32) system32=$2; shift 2 ;;
        --screenshot) reference=$2; shift 2 ;;
        --script) script=$2; shift 2 ;;
        --locale) locale=$2; shift 2 ;;
        *) break ;;
    esac
done
bin= section=
if [ -z "$script" ]; then
    bin=$1 section=$2
    shift 2
fi

# The prefix in the test's scratch ($TMPDIR, under the build folder); Wine
# itself never sees TMPDIR: Debian 13's Wine 10 aborts at start where it is
# set ("free(): invalid pointer"), and its own files in /tmp are small.
work=$(mktemp -d)
unset TMPDIR
export WINEPREFIX=$work/prefix HOME=$work/home WINEARCH=win64 WINEDEBUG=-all
# The loader that a program started from inside Wine gets too (Wine adds
# "64" to it for a 64-bit program).
export WINELOADER=$loader
# No offer to install Wine's Mono and Gecko add-ons.
export WINEDLLOVERRIDES="${dlls}mscoree,mshtml="
mkdir -p "$HOME" "$work/out"
if [ -n "$locale" ]; then
    if ! LC_ALL=$locale locale 2>&1 >/dev/null | grep -q .; then
        :  # the machine has it
    else
        mkdir -p "$work/locale"
        localedef -i "${locale%%.*}" -f "${locale#*.}" "$work/locale/$locale"
        export LOCPATH=$work/locale
    fi
    export LC_ALL=$locale
fi
cleanup() {
    # The server writes the registry as it goes: wait for it before the
    # prefix is removed, and never let the removal decide the test.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    # The server's socket folder, named after the prefix's device and inode,
    # outlives the server: it goes too, with its parent once that is empty
    # (Debian's Wine makes one /tmp/wine-XXXXXX for it, upstream's shares
    # /tmp/.wine-UID).
    if [ -d "$WINEPREFIX" ]; then
        local dev ino server
        read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
        server=$(printf 'server-%x-%x' "$dev" "$ino")
        for folder in /tmp/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
            [ -d "$folder" ] || continue
            rm -rf "$folder" 2>/dev/null || true
            rmdir "$(dirname "$folder")" 2>/dev/null || true
        done
    fi
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

# Wine's drive Z: is the root folder. (Not winepath: it is one more Wine
# program to start, which now and then fails to start.)
windows_path() {
    local path
    path=$(realpath "$1")
    echo "Z:${path//\//\\}"
}

run() {
    # The prefix is a 64-bit one, made by the 64-bit loader.
    "$WINE64" wineboot -i >/dev/null 2>&1
    # A virtual desktop draws the title bars, with no window manager.
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
    "$WINE64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null
    # A program that crashes ends, its backtrace on its standard error, where
    # Wine's crash dialog would wait on the test's display for ever.
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    if [ -n "$dpi" ]; then
        "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    fi
    if [ -n "$font" ]; then
        cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    if [ -n "$system32" ]; then
        # A 32-bit DLL's System32 is SysWOW64 in a 64-bit prefix.
        case $(file -b "$system32") in
            *x86-64*) cp "$system32" "$WINEPREFIX/drive_c/windows/system32/" ;;
            *) cp "$system32" "$WINEPREFIX/drive_c/windows/syswow64/" ;;
        esac
    fi
    wineserver -w
    local status=0
    if [ -n "$script" ]; then
        bash "$script" "$@" || status=$?
        wineserver -k 2>/dev/null || true
        return $status
    fi
    local args=()
    for arg in "$@"; do
        if [ -e "$arg" ]; then
            args+=("$(windows_path "$arg")")
        else
            args+=("$arg")
        fi
    done
    "$WINELOADER" "$bin/test_win32.exe" "$section" "$(windows_path "$bin")" "$(windows_path "$work/out")" \
        "${args[@]}" || status=$?
    [ "$status" -eq 0 ] || echo "test_win32.exe exited with $status"
    wineserver -k 2>/dev/null || true  # before the display goes
    wineserver -w 2>/dev/null || true
    return $status
}
export -f run windows_path
export bin section work dpi font script system32
env -u DISPLAY "$here/../../scripts/with-xvfb" bash -c 'run "$@"' run "$@"

if [ -n "$reference" ]; then
    shot=$work/out/read.bmp
    if [ "${ZELVIK_UPDATE_SCREENSHOTS:-}" = 1 ]; then
        convert "$shot" -strip "$reference"
        echo "wrote $reference"
    else
        differing=$(compare -metric AE "$shot" "$reference" null: 2>&1) || true
        if [ "$differing" != 0 ]; then
            cp "$shot" "${TMPDIR:-/tmp}/zelvik-read-windows.bmp"
            echo "FAIL: the screenshot differs from $reference in $differing pixels" \
                "(kept as ${TMPDIR:-/tmp}/zelvik-read-windows.bmp)"
            exit 1
        fi
        echo "the screenshot matches $reference"
    fi
fi
