#!/bin/bash
# The NSIS installer under Wine (run by wine-test.sh --script, in a prefix
# of its own):
# - a silent install into a folder of the user's choice puts the program,
#   its DLL, a Start-menu entry and an uninstall entry in place, and the
#   installed program starts;
# - installing again goes into the same folder, with one uninstall entry;
# - uninstalling while Zelvik runs gives up and leaves it whole;
# - with the other build's installer too: both install side by side, and
#   removing this one leaves the other working;
# - a silent uninstall leaves the prefix's files and registry as they were.
# Usage: installer.sh SETUP.exe VERSION [OTHER_BUILD_SETUP.exe]
set -euo pipefail
setup=$1
version=$2
other=${3:-}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
c=$WINEPREFIX/drive_c
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
case $(file -b "$setup") in
    *x86-64*) arch=win64 bits=64 ;;
    *) arch=win32 bits=32 ;;
esac
key="$uninstall\\Zelvik-$arch"
entry="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvik ($bits-bit).lnk"

# The uninstall key in either registry view: a 64-bit installer writes the
# 64-bit one, a 32-bit installer the 32-bit one (and `wine reg` is itself a
# 32-bit program where Debian's wine32 is installed).
query() {
    local k=$1
    shift
    wine reg query "$k" "$@" /reg:64 2>/dev/null || wine reg query "$k" "$@" /reg:32 2>/dev/null
}
# Whether the program in folder $1 starts: still running after three seconds.
starts() {
    PREADCARD_READER=sim wine "$1/Zelvik.exe" &
    local started=$!
    sleep 3
    kill -0 "$started" 2>/dev/null
}
stop_all() {
    wineserver -k 2>/dev/null || true
    wineserver -w
}

# What the prefix holds, leaving out what Wine itself changes as it runs.
snapshot() {
    (cd "$c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
# The folder that the user installs into lies in one of their own.
mkdir -p "$c/Tools"
snapshot >"$WINEPREFIX/../before.txt"

# Into a folder of the user's choice (/D=, last and unquoted, as NSIS wants).
wine "$setup" /S '/D=C:\Tools\Zelvik'
wineserver -w
dir="$c/Tools/Zelvik"
for file in Zelvik.exe PReadcardDll.dll README.txt LICENSE.txt fonts-OFL.txt uninstall.exe; do
    [ -f "$dir/$file" ] || fail "not installed: $file"
done
[ -f "$entry" ] || fail "no Start-menu entry $(basename "$entry")"
query "$key" /v DisplayVersion | grep -qF "$version" || fail "no uninstall entry with the version"
query "$key" /v EstimatedSize | grep -q REG_DWORD || fail "no EstimatedSize"
query "$key" /v InstallLocation | grep -qF 'C:\Tools\Zelvik' || fail "InstallLocation"
starts "$dir" || fail "the installed Zelvik.exe did not start"
stop_all

# Again, as an upgrade: the same folder, one entry.
wine "$setup" /S
wineserver -w
[ ! -e "$c/Program Files/Zelvik" ] && [ ! -e "$c/Program Files (x86)/Zelvik" ] ||
    fail "the second install went into the default folder, not the first one's"
entries=$( (wine reg query "$uninstall" /reg:64 2>/dev/null; wine reg query "$uninstall" /reg:32 2>/dev/null) |
    tr -d '\r' | grep -c "\\Zelvik-$arch$" || true)
[ "$entries" -eq 1 ] || fail "$entries uninstall entries for $arch after installing twice"

# Not while it runs: the uninstaller gives up, and Zelvik stays whole.
PREADCARD_READER=sim wine "$dir/Zelvik.exe" &
sleep 3
wine "$dir/uninstall.exe" /S || true
sleep 3
[ -f "$dir/Zelvik.exe" ] && [ -f "$dir/PReadcardDll.dll" ] ||
    fail "uninstalling while Zelvik ran took its files away"
stop_all

if [ -n "$other" ]; then
    wine "$other" /S
    wineserver -w
    other_dir="$c/Program Files (x86)/Zelvik"
    [ "$arch" = win32 ] && other_dir="$c/Program Files/Zelvik"
    wine "$dir/uninstall.exe" /S
    wineserver -w
    starts "$other_dir" || fail "removing $arch broke the other build's Zelvik"
    stop_all
    [ "$(ls "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/" | grep -c '^Zelvik')" -eq 1 ] ||
        fail "removing $arch took the other build's Start-menu entry too"
    wine "$other_dir/uninstall.exe" /S
    wineserver -w
else
    wine "$dir/uninstall.exe" /S
    wineserver -w  # the uninstaller runs on from a copy of itself
fi

[ ! -e "$dir" ] || fail "left behind: $(cd "$c" && find Tools/Zelvik)"
[ ! -e "$entry" ] || fail "left behind: the Start-menu entry"
if query "$key" >/dev/null; then
    fail "left behind: the uninstall entry"
fi
snapshot >"$WINEPREFIX/../after.txt"
diff "$WINEPREFIX/../before.txt" "$WINEPREFIX/../after.txt" >"$WINEPREFIX/../changed.txt" ||
    fail "files changed: $(cat "$WINEPREFIX/../changed.txt")"

[ "$failures" -eq 0 ] && echo "installer: installed, upgraded, kept while running, uninstalled cleanly"
[ "$failures" -eq 0 ]
