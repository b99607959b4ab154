#!/bin/bash
# preadcard-read.exe --serve under Wine (run by wine-test.sh --script): the
# Linux test's options, request table and streams (tests/bridge.py
# --table), against the Windows build. Wine's sockets are the machine's,
# so the test's own client reaches it on 127.0.0.1.
# Usage: bridge.sh BIN SOURCE_DIR
set -uo pipefail
bin=$1
src=$2
wrapper=$WINEPREFIX/../preadcard-read
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$WINELOADER" "$bin/preadcard-read.exe" >"$wrapper"
chmod +x "$wrapper"
exec python3 "$src/tests/bridge.py" "$wrapper" /nonexistent /nonexistent "$src" --table
