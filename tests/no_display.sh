#!/bin/bash
# Started without a graphical display (over SSH, say), zelvik says so in one
# line and ends with its own status (3), not with Qt's abort: with neither
# DISPLAY nor WAYLAND_DISPLAY set, and with a DISPLAY where no X server
# answers (and no Wayland compositor in the runtime folder).
# Usage: no_display.sh ZELVIK
set -u
zelvik=$1
failures=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
for display in "" ":97"; do
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" XDG_RUNTIME_DIR="$runtime" \
        PREADCARD_READER=sim timeout 20 "$zelvik" 2>&1 >/dev/null)
    status=$?
    lines=$(printf '%s\n' "$err" | grep -c .)
    if [ "$status" -ne 3 ] || [ "$lines" -ne 1 ] || [[ $err != *"needs a graphical display"* ]]; then
        echo "FAIL: DISPLAY='$display': status $status, $lines lines: $err"
        failures=$((failures + 1))
    else
        echo "PASS: DISPLAY='$display': $err"
    fi
done
exit $((failures > 0))
