#!/bin/bash
# The window looks the same, pixel for pixel, whatever fonts the machine
# has: the real program after a simulated read, once with the machine's
# fonts (a CJK font among them) and once with a font set that holds DejaVu
# Sans alone. Needs an X display.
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
# picture.
shoot() {
    local out=$1
    PREADCARD_READER=sim:A1B2C3D4 "$zelvik" 2>/dev/null &
    pid=$!
    local wid
    wid=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Zelvik@Tarvek' | head -1)
    [ -n "$wid" ] || fail "no window"
    xdotool mousemove --window "$wid" 75 52 click 1   # 打开端口
    xdotool mousemove --window "$wid" 291 52 click 1  # 读取卡号
    xdotool mousemove --window "$wid" 350 10          # off the buttons
    sleep 1
    import -window "$wid" "$out" || fail "import"
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=
}

shoot "$dir/machine.png"
FONTCONFIG_FILE=$dir/fonts.conf shoot "$dir/dejavu.png"
differing=$(compare -metric AE "$dir/machine.png" "$dir/dejavu.png" null: 2>&1)
if [ "$differing" != 0 ]; then
    mkdir -p "${ZELVIK_TEST_ARTIFACTS:-/tmp}"
    cp "$dir/machine.png" "$dir/dejavu.png" "${ZELVIK_TEST_ARTIFACTS:-/tmp}/" 2>/dev/null
    fail "$differing pixels differ (pictures in ${ZELVIK_TEST_ARTIFACTS:-/tmp})"
fi
echo PASS
