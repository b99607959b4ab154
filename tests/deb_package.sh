#!/bin/bash
# Builds the .deb, installs it into this machine with dpkg, starts
# /usr/bin/zelvik and waits for its window, then purges the package.
# Changes the machine, so it runs only where ZELVIK_SYSTEM_TESTS=1 (CI sets
# it) and as root; elsewhere it is skipped (exit 77). Needs an X display.
# Usage: deb_package.sh BUILD_DIR
set -u
build=$1
if [ "${ZELVIK_SYSTEM_TESTS:-}" != 1 ] || [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: set ZELVIK_SYSTEM_TESTS=1 and run as root to install the package"
    exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }
if dpkg-query -W zelvik >/dev/null 2>&1; then
    fail "a zelvik package is installed already; not touching it"
fi

out=$(mktemp -d)
trap 'dpkg --purge zelvik >/dev/null 2>&1; rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack"
deb=$(ls "$out"/zelvik_1.1.0.0_*.deb) || fail "no package"

dpkg-deb -f "$deb" Depends | grep -q 'libpcsclite1' || fail "Depends lacks libpcsclite1"
dpkg-deb -f "$deb" Depends | grep -q 'libnfc6' || fail "Depends lacks libnfc6"
dpkg-deb -f "$deb" Recommends | grep -q 'pcscd' || fail "Recommends lacks pcscd"
if dpkg-deb -c "$deb" | grep -qE 'libpreadcard\.so$|include/'; then
    fail "development files in the package"
fi

dpkg -i "$deb" >/dev/null || fail "dpkg -i"
[ -x /usr/bin/zelvik ] || fail "no /usr/bin/zelvik"
desktop-file-validate /usr/share/applications/com.tarvek.Zelvik.desktop || fail "installed desktop entry"

PREADCARD_READER=sim /usr/bin/zelvik 2>/dev/null &
pid=$!
wid=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Zelvik@Tarvek' | head -1)
loaded=$(awk '/libpreadcard/ { print $6; exit }' "/proc/$pid/maps")
kill "$pid"
wait "$pid" 2>/dev/null
[ -n "$wid" ] || fail "no window from the installed program"
[ "$loaded" = /usr/lib/libpreadcard.so.1.1.0 ] || fail "loaded '$loaded'"

dpkg --purge zelvik >/dev/null || fail "dpkg --purge"
for file in /usr/bin/zelvik /usr/lib/libpreadcard.so.1 /usr/share/applications/com.tarvek.Zelvik.desktop \
    /usr/share/doc/zelvik; do
    [ ! -e "$file" ] || fail "$file left after purge"
done
echo PASS
