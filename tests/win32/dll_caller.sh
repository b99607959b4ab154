#!/bin/bash
# PReadcardDll.dll as other programs use it (run by wine-test.sh --script,
# with the build's loader in WINELOADER): the DLL alone in a folder whose
# name has a space, loaded by its full path by dll_caller.exe from another
# folder, opens, reads the simulated reader's card and closes; so does a C
# program built with preadcard.h and the import library.
# Usage: dll_caller.sh BIN
set -uo pipefail
bin=$1
vendor="$WINEPREFIX/drive_c/Vendor Tools"
mkdir -p "$vendor"
cp "$bin/PReadcardDll.dll" "$vendor/"
PREADCARD_READER=sim:A1B2C3D4 "$WINELOADER" "$bin/caller/dll_caller.exe" \
    'C:\Vendor Tools\PReadcardDll.dll' A1B2C3D4 | tr -d '\r'
status=${PIPESTATUS[0]}
# A C program built with preadcard.h and the import library, beside the DLL.
cp "$bin/caller/header_caller.exe" "$vendor/"
out=$(PREADCARD_READER=sim:A1B2C3D4 "$WINELOADER" "$vendor/header_caller.exe" | tr -d '\r')
echo "header_caller.exe: $out"
[ "$out" = "card A1B2C3D4, port 1, 4 bytes" ] || status=1
[ "$status" -eq 0 ] && echo "PReadcardDll.dll: loaded alone by full path and called as another language would"
exit "$status"
