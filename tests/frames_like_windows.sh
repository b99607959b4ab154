#!/bin/bash
# The Linux window after a read (scripts/screenshot, on an Xvfb of its own)
# against the Windows build's screenshot, which wine_screenshot holds to the
# Windows window pixel for pixel: the frame lines and edges in the same
# places (frames_compare.py).
# Usage: frames_like_windows.sh ZELVIK SOURCE_DIR
set -euo pipefail
zelvik=$1 src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# On an X server of its own: the suite's display belongs to the window tests.
env -u DISPLAY ZELVIK="$zelvik" "$src/scripts/screenshot" "$dir/linux.png" >/dev/null
"$src/tests/frames_compare.py" "$dir/linux.png" "$src/packaging/screenshots/read-windows.png" "$src"
