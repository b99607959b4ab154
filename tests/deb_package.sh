#!/bin/bash
# Builds the four Debian packages with scripts/package, holds them against
# lintian (no error, no warning), installs them into this machine with
# apt-get over a stand-in of 1.1.0.0's zelvik package (a file that moved
# between packages), starts /usr/bin/zelvik and waits for its window, builds a small C
# program against pkg-config's preadcard, then purges the packages and checks
# that none of their files is left. Changes the machine, so it runs only
# where ZELVIK_SYSTEM_TESTS=1 (CI sets it) and as root; elsewhere it is
# skipped (exit 77). Needs an X display.
# Usage: deb_package.sh SOURCE_DIR
set -u
src=$1
# The one version, as CMakeLists.txt declares it, and the library's.
version=$(sed -n 's/^project(zelvik VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
library_version=${version%.*}
if [ "${ZELVIK_SYSTEM_TESTS:-}" != 1 ] || [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: set ZELVIK_SYSTEM_TESTS=1 and run as root to install the packages"
    exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }
packages=(zelvik preadcard-tools libpreadcard-dev libpreadcard1)
for package in "${packages[@]}"; do
    # dpkg keeps a "not-installed" record after a purge: only "installed" counts.
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ]; then
        fail "$package is installed already; not touching it"
    fi
done

out=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null
    dpkg --purge "${packages[@]}" >/dev/null 2>&1
    rm -rf "$out"
}
trap cleanup EXIT
"$src/scripts/package" "$out/debs" >/dev/null || fail "scripts/package"
debs=()
for package in zelvik preadcard-tools libpreadcard1 libpreadcard-dev; do
    debs+=("$out/debs/${package}_${version}_amd64.deb")
    [ -f "${debs[-1]}" ] || fail "no $package package"
done

# lintian, default profile: any error or warning fails; informational tags
# are shown.
lintian --info --fail-on error,warning "${debs[@]}" || fail "lintian"

# What each program needs of the library, by the symbols file: the window
# the three functions of 1.1.0.0, preadcard-read ReadIdCardInfo, which came
# with 1.2.0.0.
dpkg-deb -f "$out/debs/zelvik_${version}_amd64.deb" Depends | grep -q "libpreadcard1 (>= 1.1.0.0)" ||
    fail "zelvik does not depend on libpreadcard1 (>= 1.1.0.0)"
dpkg-deb -f "$out/debs/preadcard-tools_${version}_amd64.deb" Depends | grep -q "libpreadcard1 (>= 1.2.0.0)" ||
    fail "preadcard-tools does not depend on libpreadcard1 (>= 1.2.0.0)"
dpkg-deb -f "$out/debs/libpreadcard1_${version}_amd64.deb" Depends | grep -q 'libnfc6' ||
    fail "libpreadcard1 does not depend on libnfc6"

# An upgrade from 1.1.0.0, whose zelvik package held preadcard(7), which
# libpreadcard1 holds now: a stand-in of that package with that file is
# installed first, and the new packages replace it without a conflict.
old=$out/zelvik-1.1.0.0
mkdir -p "$old/DEBIAN" "$old/usr/share/man/man7"
gzip -9n <"$src/packaging/man/preadcard.7.in" >"$old/usr/share/man/man7/preadcard.7.gz"
printf '%s\n' "Package: zelvik" "Version: 1.1.0.0" "Architecture: amd64" \
    "Maintainer: Zelvik developers <zelvik@tarvek.com>" \
    "Description: the 1.1.0.0 package's preadcard(7), for the upgrade test" >"$old/DEBIAN/control"
dpkg-deb --root-owner-group --build "$old" "$out/old.deb" >/dev/null || fail "the 1.1.0.0 stand-in"
dpkg -i "$out/old.deb" >/dev/null || fail "installing the 1.1.0.0 stand-in"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" \
    >"$out/apt.log" 2>&1 || fail "apt-get install over 1.1.0.0: $(tail -5 "$out/apt.log")"
dpkg -S /usr/share/man/man7/preadcard.7.gz | grep -q '^libpreadcard1:' ||
    fail "preadcard(7) is not libpreadcard1's after the upgrade"
for package in libpreadcard1 preadcard-tools; do
    [ -f "/usr/share/doc/$package/README.md.gz" ] || [ -f "/usr/share/doc/$package/README.md" ] ||
        fail "$package has no README"
done
for package in "${packages[@]}"; do
    dpkg -L "$package" >>"$out/files"
done
desktop-file-validate /usr/share/applications/com.tarvek.zelvik.desktop || fail "installed desktop entry"
MANWIDTH=80 man --warnings zelvik 2>&1 >/dev/null | grep . && fail "zelvik(1) has warnings"
MANWIDTH=80 man --warnings 7 preadcard 2>&1 >/dev/null | grep . && fail "preadcard(7) has warnings"
MANWIDTH=80 man --warnings preadcard-read 2>&1 >/dev/null | grep . && fail "preadcard-read(1) has warnings"
# The companion, installed, reads through the installed library.
[ "$(PREADCARD_READER=sim:A1B2C3D4 /usr/bin/preadcard-read --format csv | tail -1 | cut -d, -f3)" = A1B2C3D4 ] ||
    fail "the installed preadcard-read"

# The service's user, made by the package, in dialout; its configuration's
# example; the unit where systemd looks.
id -nG preadcard 2>/dev/null | grep -qw dialout || fail "no user preadcard in dialout"
[ -f /etc/preadcard/example.conf ] || fail "no /etc/preadcard/example.conf"
dpkg -L preadcard-tools | grep -q '/lib/systemd/system/preadcard-read@.service$' ||
    fail "no preadcard-read@.service"
[ "$(PREADCARD_READER=sim:A1B2C3D4 runuser -u preadcard -- /usr/bin/preadcard-read --format csv |
    tail -1 | cut -d, -f3)" = A1B2C3D4 ] || fail "preadcard-read as the service's user"

# Where pcscd asks polkit (pcsc-lite 2, Debian 13), the package's rule lets
# the service's user read, with no rule of the administrator's own, and
# another system user is still refused: pcscd and polkitd on a system bus
# of the test's own, pcscd's virtual reader with a card.
if /usr/sbin/pcscd --help 2>&1 | grep -q -- --disable-polkit; then
    # polkitd drops to its own user: the bus is in a folder that it may
    # reach (the build folder may be under root's home).
    bus_dir=$(mktemp -d /tmp/zelvik-bus.XXXXXX)
    chmod 755 "$bus_dir"
    bus=$bus_dir/system_bus
    dbus-daemon --config-file=/usr/share/dbus-1/system.conf --address="unix:path=$bus" \
        --nofork --nopidfile --nosyslog &
    bus_pid=$!
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus
    for _ in $(seq 100); do [ -S "$bus" ] && break; sleep 0.1; done
    /usr/lib/polkit-1/polkitd >"$out/polkitd.log" 2>&1 &
    polkitd_pid=$!
    # pcscd asks at each client: polkitd must own its name by then (it
    # compiles the rules first), or the bus tries to start one itself.
    for _ in $(seq 200); do
        dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
            grep -q 'boolean true' && break
        sleep 0.1
    done
    /usr/sbin/pcscd --foreground --error --config "$src/tests/devices/pcsc" >"$out/pcscd.log" 2>&1 &
    pcscd_pid=$!
    card_fifo=$out/card_in
    mkfifo "$card_fifo"
    "$ZELVIK_VCARD" --uid 04A21BC3 <"$card_fifo" >"$out/card.log" &
    card_pid=$!
    exec 9>"$card_fifo"
    for _ in $(seq 100); do grep -q present "$out/card.log" && break; sleep 0.1; done
    sleep 1
    as_service=$(runuser -u preadcard -- /usr/bin/preadcard-read -r pcsc -f csv --no-header 2>&1)
    as_other=$(runuser -u nobody -- /usr/bin/preadcard-read -r pcsc -f csv --no-header 2>&1)
    other_status=$?
    exec 9>&-
    kill "$card_pid" "$pcscd_pid" "$polkitd_pid" "$bus_pid" 2>/dev/null
    wait "$card_pid" "$pcscd_pid" "$polkitd_pid" "$bus_pid" 2>/dev/null
    unset DBUS_SYSTEM_BUS_ADDRESS
    rm -rf "$bus_dir"
    [ "$(echo "$as_service" | cut -d, -f5)" = 04A21BC3 ] ||
        fail "with polkit, the service's user did not read: $as_service $(cat "$out/polkitd.log")"
    [ "$other_status" = 4 ] || fail "with polkit, another user was not refused: $as_other"
else
    echo "pcscd asks no polkit here (pcsc-lite before 2): the polkit rule is not exercised"
fi

# The installed program, with the library from the system's library path.
PREADCARD_READER=sim /usr/bin/zelvik 2>/dev/null &
pid=$!
wid=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Zelvik@Tarvek' | head -1)
loaded=$(awk '/libpreadcard/ { print $6; exit }' "/proc/$pid/maps")
kill "$pid"
wait "$pid" 2>/dev/null
pid=
[ -n "$wid" ] || fail "no window from the installed program"
[ "$loaded" = /usr/lib/x86_64-linux-gnu/libpreadcard.so.$library_version ] || fail "loaded '$loaded'"

# A program of someone else's, built against the installed library.
cat >"$out/client.c" <<'EOF'
#include <preadcard.h>
#include <stdio.h>

int main(void) {
    int32_t port = 0;
    uint32_t number = 0, extra = 0;
    if (!GetReadCardPort(&port) || !ReadIdCard(&number, &extra) || !CloseReadCardPort())
        return 1;
    printf("%d %08X %u\n", port, number, extra);
    return 0;
}
EOF
# shellcheck disable=SC2046
cc -Wall -Werror -o "$out/client" "$out/client.c" $(pkg-config --cflags --libs preadcard) ||
    fail "building against pkg-config preadcard"
answer=$(PREADCARD_READER=sim:A1B2C3D4 "$out/client") || fail "the client failed"
[ "$answer" = "1 A1B2C3D4 4" ] || fail "the client printed '$answer'"

dpkg --purge "${packages[@]}" >/dev/null || fail "dpkg --purge"
left=$(while IFS= read -r file; do
    # (/lib is a link to usr/lib on a merged-/usr system: a folder, not a file)
    { [ -f "$file" ] || [ -L "$file" ]; } && [ ! -d "$file" ] && echo "$file"
done <"$out/files")
[ -z "$left" ] || fail "left after purge: $left"
echo PASS
