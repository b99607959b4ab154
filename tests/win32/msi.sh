#!/bin/bash
# The MSI packages under Wine's msiexec (run by wine-test.sh --script, in a
# prefix of its own), as a deployment tool runs them:
#   msi.sh MSI VERSION SOURCE_DIR SETUP.exe
#     - the MSI's File table holds exactly the zip's files (msitools);
#     - msiexec /i of an MSI of an earlier version (built here from the same
#       files), then of this one, both /qn: one folder in Program Files, the
#       zip's files in it, the Start menu entry, one uninstall entry, of
#       this version, and the earlier ProductCode gone (MajorUpgrade), with
#       the line that the administrator added to bridge.conf kept; the
#       installed Zelvik starts and preadcard-read reads the simulated card;
#     - msiexec /i of the same MSI again: still one install, one entry;
#     - msiexec /x with the ProductCode: the prefix's files and registry as
#       before the first install, nothing of the product left in Windows
#       Installer's own keys;
#     - msiexec /i with BRIDGESHORTCUT=1: the Startup entry that starts
#       the browser bridge on the installed bridge.conf (none without it);
#       msiexec /x takes it away and leaves Windows' Startup folder;
#     - with an all-users install of the NSIS installer there, msiexec /i
#       ends with 1603 and writes nothing.
set -uo pipefail
msi=$1
version=$2
source_dir=$3
setup=$4
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
c=$WINEPREFIX/drive_c
work=$(dirname "$WINEPREFIX")
case $(basename "$msi") in
    *-win64.msi) arch=win64 bits=64 loader=$WINE64 folder="$c/Program Files/Zelvik" ;;
    *) arch=win32 bits=32 loader=$WINE32 folder="$c/Program Files (x86)/Zelvik" ;;
esac
entry="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvik ($bits-bit).lnk"
# The bridge's Startup entry, wherever it is: Windows puts it into the
# Startup folder of all users (ALLUSERS=1), Wine's msiexec into the
# installing user's.
bridge_entry() {
    find "$c/ProgramData" "$c/users" -name "Zelvik card bridge ($bits-bit).lnk" -print -quit
}
zip=${msi%.msi}.zip
product_code=$(cat "$msi.productcode")

# The File table against the zip: the same names, nothing more.
zipped=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep . | sort | tr '\n' ' ')
tabled=$(msiinfo export "$msi" File | tail -n +4 | cut -f3 | sed 's/^.*|//' | sort | tr '\n' ' ')
[ "$zipped" = "$tabled" ] || fail "the MSI's files ($tabled) are not the zip's ($zipped)"

# An MSI of an earlier version from the same files, as an older release.
stage=$(mktemp -d "$work/stage.XXXX")
unzip -q "$zip" -d "$stage"
earlier=$work/zelvik-1.1.9.0-$arch.msi
cmake -DWIXL=wixl -DMSIBUILD=msibuild -DFAKETIME=faketime -DSTAGE="$(echo "$stage"/*)" \
    -DVERSION=1.1.9.0 -DARCH=$arch -DDATE=2026-01-01 -DOUT="$earlier" \
    -DWXS="$source_dir/packaging/windows/zelvik.wxs" -P "$source_dir/packaging/windows/msi.cmake" ||
    fail "the earlier version's MSI was not built"
earlier_code=$(cat "$earlier.productcode")
[ "$earlier_code" != "$product_code" ] || fail "two versions with one ProductCode $product_code"
# Windows Installer's component rules: a component that installs the same
# file to the same place keeps its GUID from version to version (else an
# upgrade or a repair can leave a file behind, or take one away).
components() {
    msiinfo export "$1" Component | tail -n +4 | tr -d '\r' | cut -f1,2 | sort
}
[ "$(components "$msi")" = "$(components "$earlier")" ] ||
    fail "the components' GUIDs differ between versions: $(diff <(components "$earlier") \
        <(components "$msi") | tr '\n' ' ')"
[ -n "$(components "$msi")" ] || fail "the MSI's Component table is empty"

msiexec() {
    local status=0
    "$loader" msiexec "$@" || status=$?
    wineserver -w
    return $status
}
# What the prefix holds, leaving out what Wine itself changes as it runs
# (and Windows Installer's cache of packages, under windows/).
snapshot() {
    (cd "$c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
}
# The whole registry as text, for what the product left in it.
registry() {
    rm -f "$work/registry.reg"
    "$WINE64" regedit /E "$(winepath -w "$work/registry.reg")" >/dev/null 2>&1
    wineserver -w
    iconv -f UTF-16LE -t UTF-8 "$work/registry.reg" 2>/dev/null | tr -d '\r'
}
# A GUID as Windows Installer's keys write it ("packed").
packed() {
    local g=${1//[\{\}-]/} out="" i
    out=$(echo "${g:0:8}" | rev)$(echo "${g:8:4}" | rev)$(echo "${g:12:4}" | rev)
    for i in 16 18 20 22 24 26 28 30; do
        out+=${g:$((i + 1)):1}${g:$i:1}
    done
    echo "$out"
}
# The uninstall entries named Zelvik, one line each: "KEY DisplayVersion".
entries() {
    registry | awk '
        /^\[/ { key = $0; uninstall = key ~ /\\CurrentVersion\\Uninstall\\/; version = "" }
        uninstall && /^"DisplayVersion"=/ { version = $0 }
        uninstall && /^"DisplayName"="Zelvik \(/ { named[key] = 1 }
        uninstall && version != "" { versions[key] = version }
        END { for (k in named) print k, versions[k] }'
}

snapshot >"$work/before.txt"
"$WINE64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s >/dev/null 2>&1
msiexec /i "$(winepath -w "$earlier")" /qn /l*v "$(winepath -w "$work/earlier.log")" ||
    fail "msiexec /i of the earlier version: status $?"
[ -f "$folder/Zelvik.exe" ] || fail "the earlier version installed no Zelvik.exe into $folder"
# The administrator writes the desk's origins into bridge.conf.
origin=https://attendance.example.com
printf 'allow-origin = ["%s"]\r\n' "$origin" >>"$folder/bridge.conf"
msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/upgrade.log")" ||
    fail "msiexec /i of this version over the earlier one: status $?"
installed=$(cd "$folder" 2>/dev/null && ls | tr '\n' ' ')
[ "$installed" = "$zipped" ] || fail "installed into $folder: $installed"
grep -qF "$origin" "$folder/bridge.conf" || fail "the upgrade replaced the administrator's bridge.conf"
[ -f "$entry" ] || fail "no Start menu entry $(basename "$entry")"
[ -z "$(bridge_entry)" ] || fail "a bridge entry without BRIDGESHORTCUT=1"
listed=$(entries)
[ "$(grep -c . <<<"$listed")" -eq 1 ] || fail "uninstall entries after the upgrade: $listed"
[[ $listed == *"Uninstall\\$product_code]"*"\"DisplayVersion\"=\"$version\""* ]] ||
    fail "the uninstall entry is not this version's ($product_code, $version): $listed"
[ "$(find "$c" -path "$c/windows" -prune -o -name Zelvik.exe -print | wc -l)" -eq 1 ] ||
    fail "more than one Zelvik.exe: $(find "$c" -name Zelvik.exe)"
read=$(cd "$folder" && PREADCARD_READER=sim:C31BA204 "$loader" ./preadcard-read.exe -f csv --no-header | tr -d '\r')
[[ $read == "04 A2 1B C3,3273368068,C31BA204,"* ]] || fail "the installed preadcard-read read: $read"
PREADCARD_READER=sim "$loader" "$folder/Zelvik.exe" &
started=$!
sleep 3
kill -0 "$started" 2>/dev/null || fail "the installed Zelvik.exe did not start"
wineserver -k 2>/dev/null
wineserver -w

# The same MSI again: a repair of the one there, never a second copy.
msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i of the same MSI again: status $?"
listed=$(entries)
[ "$(grep -c . <<<"$listed")" -eq 1 ] || fail "uninstall entries after installing it twice: $listed"

# Silent removal by the ProductCode: nothing left behind.
msiexec /x "$product_code" /qn /l*v "$(winepath -w "$work/remove.log")" ||
    fail "msiexec /x $product_code: status $?"
snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/changed.txt" ||
    fail "files left: $(cat "$work/changed.txt")"
left=$(registry | grep -i -e "$product_code" -e "$earlier_code" -e "$(packed "$product_code")" \
    -e "$(packed "$earlier_code")" -e 'Tarvek' -e '"DisplayName"="Zelvik (')
[ -z "$left" ] || fail "left in the registry: $left"

# The bridge at login, where the administrator asks for it.
msiexec /i "$(winepath -w "$msi")" BRIDGESHORTCUT=1 /qn || fail "msiexec /i BRIDGESHORTCUT=1: status $?"
bridge=$(bridge_entry)
[ -n "$bridge" ] || fail "no bridge entry with BRIDGESHORTCUT=1"
strings -el "$bridge" | grep -qF -- '--config "C:\' || fail "the bridge entry names no --config"
strings -el "$bridge" | grep -qF 'bridge.conf"' || fail "the bridge entry names no bridge.conf"
# The link's ShowCommand (its header's bytes 60 to 63): SW_SHOWMINNOACTIVE.
[ "$(od -An -tu4 -j60 -N4 "$bridge" | tr -d ' ')" = 7 ] ||
    fail "the bridge entry's console window is not minimized"
msiexec /x "$product_code" /qn || fail "msiexec /x $product_code after BRIDGESHORTCUT=1: status $?"
snapshot | diff "$work/before.txt" - >"$work/changed.txt" ||
    fail "files left by the bridge's install: $(cat "$work/changed.txt")"

# Beside an all-users install of the NSIS installer: refused by the launch
# condition, nothing written. msiexec ends with 1603, which a Linux exit
# status holds as 1603 & 255 = 67. (Windows also writes the condition's
# message to the log; Wine's msiexec does not.)
"$loader" "$setup" /S /AllUsers
wineserver -w
[ -f "$folder/uninstall.exe" ] || fail "the NSIS installer did not install for all users"
snapshot >"$work/nsis.txt"
status=0
msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/refused.log")" || status=$?
[ "$status" -eq $((1603 & 255)) ] || fail "msiexec /i beside the NSIS install: status $status, not 1603"
grep -aq "ZELVIK_NSIS_INSTALL = C:" "$work/refused.log" ||
    fail "the log does not show the NSIS install found: $(tail -5 "$work/refused.log")"
snapshot >"$work/nsis-after.txt"
diff "$work/nsis.txt" "$work/nsis-after.txt" >/dev/null || fail "the refused MSI changed files"
[ -z "$(entries | grep -i "$product_code")" ] || fail "the refused MSI left an entry"

[ "$failures" -eq 0 ] && echo "the $arch MSI installs, upgrades, repairs and removes as msiexec does"
exit $((failures > 0))
