#!/bin/bash
# The desktop entry and the AppStream data validate, and the entry's
# StartupWMClass is the WM_CLASS that the running window really has, so
# task bars group the window under the application. Needs an X display.
# Usage: desktop_files.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
id=com.tarvek.zelvik
fail() { echo "FAIL: $*"; exit 1; }

desktop-file-validate "$src/packaging/$id.desktop" || fail "desktop entry"
desktop-file-validate "$src/packaging/$id.typing.desktop" || fail "the typing desktop entry"
desktop-file-validate "$src/packaging/$id.bridge.desktop" || fail "the bridge desktop entry"
# Clean down to pedantic hints, which appstreamcli reports but passes.
report=$(appstreamcli validate --no-net --pedantic "$build/generated/$id.metainfo.xml") ||
    fail "metainfo: $report"
# AppStream 1.0 (Debian 13) asks for <developer>, in place of the
# <developer_name> that it calls deprecated; 0.16 (Debian 12) does not know
# the tag yet, and says so in its one info about it.
case $(appstreamcli --version) in
    *"version: 0."*) report=$(grep -v ': unknown-tag developer$' <<<"$report") ;;
esac
! grep -qE '^[EWIP]: ' <<<"$report" || fail "metainfo: $report"
version=$(sed -n 's/^project(zelvik VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
grep -q "<release version=\"$version\"" "$build/generated/$id.metainfo.xml" || fail "release $version"

wm_class=$(sed -n 's/^StartupWMClass=//p' "$src/packaging/$id.desktop")
PREADCARD_READER=sim "$build/bin/zelvik" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
wid=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$pid" --name 'Zelvik@Tarvek' | head -1)
[ -n "$wid" ] || fail "no window"
actual=$(xprop -id "$wid" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
[ "$actual" = "$wm_class" ] || fail "window class '$actual', desktop entry says '$wm_class'"
# The icon that task bars and window lists show, from the first frame: the
# five sizes of packaging/icons, each width, height and its pixels.
sizes=$(xprop -id "$wid" -f _NET_WM_ICON 32c _NET_WM_ICON | python3 -c '
import sys
text = sys.stdin.read()
numbers = [int(n) for n in text.partition("=")[2].replace(",", " ").split()]
sizes = []
while len(numbers) >= 2:
    width, height = numbers[:2]
    sizes.append(f"{width}x{height}")
    numbers = numbers[2 + width * height:]
print(" ".join(sizes))')
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64" ] || fail "the window's icon holds the sizes '$sizes'"
echo PASS
