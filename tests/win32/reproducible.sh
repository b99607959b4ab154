#!/bin/bash
# The Windows files are the same, byte for byte, from two builds of the same
# sources in different folders at different times: both executables, both
# DLLs, both zips and both installers (SHA-256).
# Usage: reproducible.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in first second; do
    for arch in win64 win32; do
        case $arch in
            win64) toolchain=x86_64 ;;
            win32) toolchain=i686 ;;
        esac
        dir=$work/$build-folder-$RANDOM/$arch
        cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw-$toolchain.cmake" >/dev/null
        cmake --build "$dir" -j "$(nproc)" --target windows_package >/dev/null
        (cd "$dir" && sha256sum bin/Zelvik.exe bin/PReadcardDll.dll zelvik-*.zip zelvik-*-setup.exe |
            sed "s|  |  $arch/|") >>"$work/$build.sha256"
    done
    sleep 2  # a second build at another time
done
cat "$work/first.sha256"
if ! diff "$work/first.sha256" "$work/second.sha256"; then
    echo "FAIL: the two builds differ"
    exit 1
fi
echo "reproducible: both builds gave the same $(wc -l <"$work/first.sha256") files"
