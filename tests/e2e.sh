#!/bin/bash
# Runs the real zelvik with the real libpreadcard on the private session and
# accessibility buses that session.sh --atspi gives it, and checks the
# program through AT-SPI (e2e_atspi.py).
# Usage: e2e.sh ZELVIK sim | pcsc VCARD PCSC_CONFIG_DIR | nfc VPN532
# Needs an X display.
set -u
zelvik=$1
scenario=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "e2e.sh: needs a session of its own (run it through session.sh --atspi)" >&2
    exit 1
fi

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -z "${dir:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT

if [ "$scenario" = pcsc ]; then
    vcard=$3
    config=$(realpath "$4")
    "$(dirname "$0")/devices/pcscd" --foreground --error --config "$config" >"${TMPDIR:-/tmp}/zelvik-e2e-pcscd.log" 2>&1 &
    pids+=($!)
    "$vcard" --uid 04A21BC3 >/dev/null </dev/null &
    pids+=($!)
    unset PREADCARD_READER
elif [ "$scenario" = nfc ]; then
    # No pcscd runs: the default setting falls back to libnfc's device, a
    # virtual PN532 on a pseudo-terminal.
    vpn532=$3
    dir=$(mktemp -d)
    mkfifo "$dir/in"
    exec 9<>"$dir/in"
    "$vpn532" --link "$dir/ttyPN532" --uid 04A21BC3 <&9 >"$dir/out" &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q ready "$dir/out" 2>/dev/null && break
        sleep 0.05
    done
    export LIBNFC_DEVICE="pn532_uart:$dir/ttyPN532"
    unset PREADCARD_READER
else
    export PREADCARD_READER=sim:A1B2C3D4
fi

log=$(mktemp)
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$zelvik" 2>"$log" &
app=$!
pids=("$app" "${pids[@]}")
/usr/bin/python3 "$here/harness/e2e_atspi.py" "$app" "$scenario"
status=$?
if [ $status -ne 0 ]; then
    echo "The program's standard error:"
    cat "$log"
fi
rm -f "$log"
exit $status
