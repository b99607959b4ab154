#!/bin/bash
# Runs the real zelvik under the real Orca screen reader, on the private
# session and accessibility buses that session.sh --atspi gives it, and
# checks what Orca says
# (e2e_orca.py starts Orca and reads its debug log: no speech server or
# sound device is needed). Usage: orca.sh ZELVIK. Needs an X display.
set -u
zelvik=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "orca.sh: needs a session of its own (run it through session.sh --atspi)" >&2
    exit 1
fi
if ! command -v orca >/dev/null; then
    echo "orca.sh: Orca is not installed (scripts/setup installs it)" >&2
    exit 1
fi

# Orca's settings and logs in a home of the test's own.
HOME=$(mktemp -d)
export HOME
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$HOME"
}
trap cleanup EXIT

/usr/bin/python3 "$here/e2e_orca.py" "$zelvik"
