#!/bin/bash
# The real program on a Wayland desktop: weston (headless, with XWayland)
# as the compositor, Qt's Wayland plugin installed and XDG_SESSION_TYPE=
# wayland, as on Debian's GNOME or KDE Plasma. The program runs through
# XWayland, so that the window keeps its title bar with the close button
# only, its position at the centre of the screen and its exact client area;
# at scale factors 1, 1.5 and 2. A simulated read in XWayland looks pixel
# for pixel as in a plain X server (the display that the test gets). Where
# the user chose Wayland, Qt's Wayland plugin serves the window.
# Needs an X display and XDG_RUNTIME_DIR (tests/harness/session.sh).
# Usage: wayland.sh ZELVIK [SCREENSHOT_OUT]
set -u
zelvik=$1
screenshot_out=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
fail() {
    echo "FAIL: $*"
    [ -f "$dir/weston.log" ] && grep -iE "warn|error" "$dir/weston.log" | tail -5
    exit 1
}
dir=$(mktemp -d)
x11_display=$DISPLAY
pids=()
weston=
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -z "$weston" ] || kill -TERM -- "-$weston" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

socket=zelvik-wayland-$$
# In a process group of its own, which ends with the test: weston's shell,
# keyboard and XWayland go with it.
setsid weston --backend=headless-backend.so --use-pixman --xwayland --socket="$socket" \
    --width=1280 --height=1024 --idle-time=0 --debug --log="$dir/weston.log" >/dev/null 2>&1 &
weston=$!
xwayland=
for _ in $(seq 200); do
    xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" 2>/dev/null)
    [ -n "$xwayland" ] && [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    sleep 0.05
done
[ -n "$xwayland" ] || fail "weston did not offer XWayland: $(tail -5 "$dir/weston.log")"

export WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland DISPLAY=$xwayland
unset QT_QPA_PLATFORM

start() {  # start [ENV...]: the program with the simulated reader; sets app
    env PREADCARD_READER=sim:A1B2C3D4 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" "$zelvik" \
        >>"$dir/zelvik.log" 2>&1 &
    app=$!
    pids+=("$app")
}
window_of() {  # window_of PID: its visible window in the current X display
    timeout 20 xdotool search --all --sync --onlyvisible --pid "$1" --name 'Zelvik@Tarvek' |
        head -1
}
stop() {
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
}
# The commands are given through the accessibility bus (session.sh
# --atspi), as a screen reader gives them: XWayland aborts on XTEST pointer
# input from xdotool.
read_card() {  # read_card: open the port and read the card
    /usr/bin/python3 "$here/harness/e2e_atspi.py" "$app" read >>"$dir/atspi.log" 2>&1 ||
        fail "reading a card: $(tail -5 "$dir/atspi.log")"
}

read -r screen_w screen_h < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[ "$screen_w" = 1280 ] && [ "$screen_h" = 1024 ] || fail "XWayland screen ${screen_w}x$screen_h"

for scale in 1 1.5 2; do
    start QT_SCALE_FACTOR=$scale
    wid=$(window_of "$app")
    [ -n "$wid" ] || fail "scale $scale: no window in XWayland: $(tail -3 "$dir/zelvik.log")"

    # Title bar: Motif hints that allow moving, resizing and closing, and
    # decorate with border, title and menu; no minimise, no maximise.
    hints=$(xprop -id "$wid" _MOTIF_WM_HINTS | sed 's/.*= //')
    read -r flags functions decorations _ <<<"${hints//,/ }"
    (((flags & 3) == 3)) || fail "scale $scale: Motif hints $hints"
    ((functions == 0x26)) || fail "scale $scale: functions $functions (minimise 0x8, maximise 0x10)"
    ((decorations == 0x1e)) || fail "scale $scale: decorations $decorations"

    # Client area, in device pixels.
    info=$(xwininfo -id "$wid")
    width=$(sed -n 's/.*Width: //p' <<<"$info")
    height=$(sed -n 's/.*Height: //p' <<<"$info")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    want_w=$(awk -v s="$scale" 'BEGIN { printf "%d", 362 * s + 0.5 }')
    want_h=$(awk -v s="$scale" 'BEGIN { printf "%d", 377 * s + 0.5 }')
    [ "$width" = "$want_w" ] && [ "$height" = "$want_h" ] ||
        fail "scale $scale: client area ${width}x$height, expected ${want_w}x$want_h"

    # Centred: the program asks for the centre of the screen, as X11 window
    # managers read it (WM_NORMAL_HINTS). weston mostly puts the window
    # there (its frame, title bar above, at the spot), but places it itself
    # when the window's surface reaches it before the map request, a race
    # of its XWayland window manager that shows under load; so where weston
    # put it is reported, not checked.
    asked=$(xprop -id "$wid" WM_NORMAL_HINTS | sed -n 's/.*user specified location: //p')
    ask_x=${asked%,*}
    ask_y=${asked#*, }
    awk -v x="$ask_x" -v y="$ask_y" -v w="$width" -v h="$height" \
        'BEGIN { dx = x + w / 2 - 640; dy = y + h / 2 - 512; exit !(dx * dx <= 4 && dy * dy <= 4) }' ||
        fail "scale $scale: asked for $asked, not the centre"
    echo "scale $scale: client area ${width}x$height, asked for $asked, weston put it at $x,$y"

    if [ "$scale" = 1 ]; then
        read_card
        import -window "$wid" "$dir/xwayland.png" || fail "import from XWayland"
        if [ -n "$screenshot_out" ]; then
            # The client area lies where the window asked, inside weston's
            # frame (6 pixels at the side, 27 with the title bar above),
            # whatever place the X server reports (its own, in the race).
            # (weston-screenshooter writes into the current folder.)
            (cd "$dir" && WAYLAND_DISPLAY=$socket weston-screenshooter >/dev/null 2>&1) &&
                convert "$dir"/wayland-screenshot-*.png \
                    -crop "$((width + 40))x$((height + 70))+$((ask_x + 6 - 20))+$((ask_y + 27 - 50))" \
                    +repage "$screenshot_out"
        fi
    fi
    stop
done

# The same read in a plain X server: the same pixels.
DISPLAY=$x11_display start
wid=$(DISPLAY=$x11_display window_of "$app")
[ -n "$wid" ] || fail "no window in the plain X server"
DISPLAY=$x11_display read_card
DISPLAY=$x11_display import -window "$wid" "$dir/x11.png" || fail "import from X"
stop
differing=$(compare -metric AE "$dir/xwayland.png" "$dir/x11.png" null: 2>&1)
[ "$differing" = 0 ] || fail "XWayland and X differ in $differing pixels"

# The user's choice wins: with QT_QPA_PLATFORM=wayland the window is a
# Wayland window, not an X one, and the program runs.
start QT_QPA_PLATFORM=wayland
sleep 2
kill -0 "$app" 2>/dev/null || fail "the program ended on Wayland: $(tail -3 "$dir/zelvik.log")"
[ -z "$(xdotool search --all --onlyvisible --pid "$app" --name 'Zelvik@Tarvek' 2>/dev/null)" ] ||
    fail "QT_QPA_PLATFORM=wayland was not followed"
stop
echo PASS
