#!/bin/bash
# Started without a graphical display (over SSH, say), zelvik says so in one
# line and ends with its own status (3), not with Qt's abort. What decides
# it is the display connection, never Qt's words: with Qt's log silenced
# (QT_LOGGING_RULES), which a translated or reworded Qt resembles, the
# answer is the same. A failure that is not a missing display keeps Qt's
# own message, and a platform that needs no display starts.
# Usage: no_display.sh ZELVIK   (DISPLAY: a running X server, for the cases
# that need one)
set -u
zelvik=$1
x_display=${DISPLAY:-}
failures=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
line="zelvik: needs a graphical display"

# what | status | what standard error holds ("one line" or a text) | environment and arguments
cases=(
    "neither variable|3|one line|DISPLAY="
    "an X display that does not answer|3|one line|DISPLAY=:97"
    "the same, Qt's log silenced|3|one line|DISPLAY=:97 QT_LOGGING_RULES=*=false"
    "a Wayland display that does not answer|3|one line|DISPLAY= WAYLAND_DISPLAY=nowhere"
    "the same, Qt's log silenced|3|one line|DISPLAY= WAYLAND_DISPLAY=nowhere QT_LOGGING_RULES=*=false"
    "-platform xcb, no X server|3|one line|DISPLAY=:97 -- -platform xcb"
    "QT_QPA_PLATFORM=wayland, no compositor|3|one line|DISPLAY= QT_QPA_PLATFORM=wayland QT_LOGGING_RULES=*=false"
    "a plugin that does not exist, no display|134|nosuch|DISPLAY= QT_QPA_PLATFORM=nosuch"
    "-platform offscreen, no display: starts|124||DISPLAY= -- -platform offscreen"
    "QT_QPA_PLATFORM=offscreen, no display: starts|124||DISPLAY= QT_QPA_PLATFORM=offscreen"
)
if [ -n "$x_display" ]; then
    cases+=(
        "a plugin that does not exist, an X server there|134|nosuch|DISPLAY=$x_display QT_QPA_PLATFORM=nosuch"
        "xcb;wayland with an X server there: starts|124||DISPLAY=$x_display QT_QPA_PLATFORM=xcb;wayland"
    )
fi

for entry in "${cases[@]}"; do
    IFS='|' read -r what want said settings <<<"$entry"
    environment=()
    arguments=()
    after=0
    for word in $settings; do
        if [ "$word" = -- ]; then
            after=1
        elif [ $after -eq 1 ]; then
            arguments+=("$word")
        else
            environment+=("$word")
        fi
    done
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_LOGGING_RULES XDG_RUNTIME_DIR="$runtime" \
        PREADCARD_READER=sim "${environment[@]}" timeout -s KILL 3 "$zelvik" "${arguments[@]}" \
        2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 137 ] && status=124  # still running when timeout ended it: it started
    lines=$(printf '%s' "$err" | grep -c .)
    ok=1
    [ "$status" -eq "$want" ] || ok=0
    case $said in
        "one line") [ "$lines" -eq 1 ] && [[ $err == "$line"* ]] || ok=0 ;;
        "") [[ $err != *"$line"* ]] || ok=0 ;;
        *) [[ $err == *"$said"* && $err != *"$line"* ]] || ok=0 ;;
    esac
    if [ $ok -eq 1 ]; then
        echo "PASS: $what"
    else
        echo "FAIL: $what ($settings): status $status (want $want), $lines lines: $err"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
