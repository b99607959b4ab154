#!/bin/bash
# Runs one test in a desktop session of its own: a private runtime folder
# (XDG_RUNTIME_DIR, mode 0700) and a private D-Bus session bus, both gone
# when the test ends. Whatever session the caller has is not used, so a test
# gives the same result on a fresh machine as in a developer's desktop.
# With --atspi the accessibility bus runs there too, for screen readers and
# the tests that act as one.
# Usage: session.sh [--atspi] COMMAND [ARGS...]
set -u
atspi=
if [ "${1:-}" = --atspi ]; then
    atspi=1
    shift
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/zelvik-session.XXXXXX") || exit 1
chmod 700 "$runtime"
unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID AT_SPI_BUS_ADDRESS SESSION_MANAGER
export XDG_RUNTIME_DIR=$runtime

# The bus in a process group of its own, so that what it starts on demand
# (the accessibility bus launcher) ends with it. Its complaints go to a log
# that is shown only when the bus does not come up.
bus=unix:path=$runtime/bus
setsid dbus-daemon --session --nofork --nopidfile --nosyslog --address="$bus" \
    >"$runtime/dbus.log" 2>&1 &
daemon=$!
test=
launcher=
finish() {
    # The test's own process group too: whatever it started and left
    # running (the accessibility bus and its daemons) ends with it.
    [ -z "$test" ] || kill -TERM -- "-$test" 2>/dev/null
    [ -z "$launcher" ] || kill -TERM -- "-$launcher" 2>/dev/null
    kill -TERM -- "-$daemon" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$runtime"
}
trap finish EXIT
for _ in $(seq 200); do
    [ -S "$runtime/bus" ] && break
    if ! kill -0 "$daemon" 2>/dev/null; then
        echo "session.sh: dbus-daemon did not start:" >&2
        cat "$runtime/dbus.log" >&2
        exit 1
    fi
    sleep 0.025
done
export DBUS_SESSION_BUS_ADDRESS=$bus

if [ -n "$atspi" ]; then
    setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.05
    done
fi

setsid "$@" &
test=$!
wait "$test"
status=$?
exit $status
