#!/bin/bash
# The NSIS installer under Wine (run by wine-test.sh --script, in a prefix
# of its own): a silent install puts the program, its DLL, a Start-menu
# entry and an uninstall entry in place, the installed program starts, and
# a silent uninstall leaves the prefix's files and the registry as they were.
# Usage: installer.sh SETUP.exe VERSION
set -euo pipefail
setup=$1
version=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvik'
# The uninstall key in either registry view: a 64-bit installer writes the
# 64-bit one, a 32-bit installer the 32-bit one (and `wine reg` is itself a
# 32-bit program where Debian's wine32 is installed).
query() {
    wine reg query "$key" "$@" /reg:64 2>/dev/null || wine reg query "$key" "$@" /reg:32 2>/dev/null
}

# What the prefix holds, leaving out what Wine itself changes as it runs.
snapshot() {
    (cd "$c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
snapshot >"$WINEPREFIX/../before.txt"

wine "$setup" /S
wineserver -w
# A 32-bit installer installs into the 32-bit programs' folder.
dir="$c/Program Files/Zelvik"
[ -d "$dir" ] || dir="$c/Program Files (x86)/Zelvik"
for file in Zelvik.exe PReadcardDll.dll README.txt LICENSE.txt fonts-OFL.txt uninstall.exe; do
    [ -f "$dir/$file" ] || fail "not installed: $file"
done
[ -f "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvik.lnk" ] ||
    fail "no Start-menu entry"
query /v DisplayVersion | grep -qF "$version" ||
    fail "no uninstall entry with the version"
# The installed program starts: it is still running after three seconds.
PREADCARD_READER=sim wine "$dir/Zelvik.exe" &
started=$!
sleep 3
kill -0 "$started" 2>/dev/null || fail "the installed Zelvik.exe did not start"
wineserver -k
wineserver -w

wine "$dir/uninstall.exe" /S
wineserver -w  # the uninstaller runs on from a copy of itself
[ ! -e "$dir" ] || fail "left behind: $(cd "$c" && find "Program Files/Zelvik")"
[ ! -e "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvik.lnk" ] ||
    fail "left behind: the Start-menu entry"
if query >/dev/null; then
    fail "left behind: the uninstall entry"
fi
snapshot >"$WINEPREFIX/../after.txt"
diff "$WINEPREFIX/../before.txt" "$WINEPREFIX/../after.txt" >"$WINEPREFIX/../changed.txt" ||
    fail "files changed: $(cat "$WINEPREFIX/../changed.txt")"

[ "$failures" -eq 0 ] && echo "installer: installed and uninstalled cleanly"
[ "$failures" -eq 0 ]
