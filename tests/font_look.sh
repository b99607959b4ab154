#!/bin/bash
# The window looks the same, pixel for pixel, whatever fonts the machine
# has: the real program after a simulated read with its own empty fontconfig
# configuration (which opens no file of /etc/fonts, as strace shows), and
# with the system's configuration kept (ZELVIK_SYSTEM_FONTCONFIG=1) once
# with the machine's fonts (a CJK font among them) and once with a font set
# that holds DejaVu Sans alone. Needs an X display.
# Usage: font_look.sh ZELVIK
set -u
zelvik=$1
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

[ -n "$(fc-list :lang=zh family)" ] ||
    fail "the machine has no Chinese font, so the comparison would prove nothing (scripts/setup installs one)"
mkdir "$dir/fonts"
ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$dir/fonts/"
cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
EOF
[ "$(FONTCONFIG_FILE=$dir/fonts.conf fc-list : family)" = "DejaVu Sans" ] ||
    fail "the DejaVu-only font set holds: $(FONTCONFIG_FILE=$dir/fonts.conf fc-list : family)"

# Opens the port and reads the simulated card, then takes the window's
# picture. The program starts through $launcher, if set.
launcher=()
shoot() {
    local out=$1
    PREADCARD_READER=sim:A1B2C3D4 "${launcher[@]}" "$zelvik" 2>/dev/null &
    pid=$!
    local wid
    # By name: under strace, $pid is strace's. One program at a time runs.
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelvik@Tarvek$' | head -1)
    [ -n "$wid" ] || fail "no window"
    xdotool mousemove --window "$wid" 75 52 click 1   # 打开端口
    xdotool mousemove --window "$wid" 291 52 click 1  # 读取卡号
    xdotool mousemove --window "$wid" 350 10          # off the buttons
    sleep 1
    import -window "$wid" "$out" || fail "import"
    kill "$(xdotool getwindowpid "$wid")" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

# The files of the system's font configuration that a start opens.
config_files() {
    grep -o '"/etc/fonts/[^"]*"' "$1" | sort -u
}

launcher=(strace -f -qq -e trace=open,openat -o "$dir/own.trace")
shoot "$dir/own.png"
launcher=(strace -f -qq -e trace=open,openat -o "$dir/system.trace")
ZELVIK_SYSTEM_FONTCONFIG=1 shoot "$dir/machine.png"
launcher=()
[ -n "$(config_files "$dir/system.trace")" ] ||
    fail "strace saw no file of /etc/fonts even with the system's configuration"
opened=$(config_files "$dir/own.trace")
[ -z "$opened" ] || fail "with its own configuration the program opened: $opened"

ZELVIK_SYSTEM_FONTCONFIG=1 FONTCONFIG_FILE=$dir/fonts.conf shoot "$dir/dejavu.png"
for other in machine dejavu; do
    differing=$(compare -metric AE "$dir/own.png" "$dir/$other.png" null: 2>&1)
    if [ "$differing" != 0 ]; then
        mkdir -p "${ZELVIK_TEST_ARTIFACTS:-${TMPDIR:-/tmp}}"
        cp "$dir/own.png" "$dir/$other.png" "${ZELVIK_TEST_ARTIFACTS:-${TMPDIR:-/tmp}}/" 2>/dev/null
        fail "$differing pixels differ between own.png and $other.png (pictures in ${ZELVIK_TEST_ARTIFACTS:-${TMPDIR:-/tmp}})"
    fi
done
echo PASS
