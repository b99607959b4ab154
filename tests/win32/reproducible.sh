#!/bin/bash
# The Windows files are the same, byte for byte, from two builds of the same
# sources in different folders, under different umasks, time zones and
# clocks: both executables, both DLLs, both zips, both installers and both
# MSIs (SHA-256). The first build is the release's own,
# scripts/build-windows, whose SHA256SUMS must name exactly the two zips,
# the two installers and the two MSIs, each with its own sum, and whose
# PRODUCTCODES each MSI's ProductCode, as its Property table holds it.
# Usage: reproducible.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

release=$work/first-folder-$RANDOM
"$src/scripts/build-windows" --out "$release" >/dev/null
version=$(sed -n 's/^project(zelvik VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
expected=$(printf '%s\n' "zelvik-$version-win32.zip" "zelvik-$version-win64.zip" \
    "zelvik-$version-win32-setup.exe" "zelvik-$version-win64-setup.exe" \
    "zelvik-$version-win32.msi" "zelvik-$version-win64.msi" | sort)
listed=$(awk '{ print $2 }' "$release/SHA256SUMS" | sort)
if [ "$listed" != "$expected" ]; then
    echo "FAIL: SHA256SUMS lists"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"
    failures=$((failures + 1))
fi
for arch in win64 win32; do
    msi=zelvik-$version-$arch.msi
    code=$(msiinfo export "$release/$msi" Property | tr -d '\r' |
        awk -F'\t' '$1 == "ProductCode" { print $2 }')
    if ! grep -qx "$msi $code" "$release/PRODUCTCODES"; then
        echo "FAIL: PRODUCTCODES does not give $msi's $code: $(cat "$release/PRODUCTCODES")"
        failures=$((failures + 1))
    fi
done
if ! (cd "$release" && sha256sum --check --strict --quiet SHA256SUMS); then
    echo "FAIL: a sum in SHA256SUMS is not its file's"
    failures=$((failures + 1))
fi
for arch in win64 win32; do
    (cd "$release/$arch" && sha256sum bin/Zelvik.exe bin/PReadcardDll.dll zelvik-*.zip zelvik-*-setup.exe zelvik-*.msi |
        sed "s|  |  $arch/|") >>"$work/first.sha256"
done
# The second build as on another desk: group-writable files (umask 0002),
# another time zone, a clock 400 days on.
umask 0002
export TZ=Asia/Shanghai
clock=(faketime -f +400d)
for arch in win64 win32; do
    case $arch in
        win64) toolchain=x86_64 ;;
        win32) toolchain=i686 ;;
    esac
    dir=$work/second-folder-$RANDOM/$arch
    "${clock[@]}" cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw-$toolchain.cmake" >/dev/null
    "${clock[@]}" cmake --build "$dir" -j "$(nproc)" --target windows_package >/dev/null
    (cd "$dir" && sha256sum bin/Zelvik.exe bin/PReadcardDll.dll zelvik-*.zip zelvik-*-setup.exe zelvik-*.msi |
        sed "s|  |  $arch/|") >>"$work/second.sha256"
done
cat "$work/first.sha256"
if ! diff "$work/first.sha256" "$work/second.sha256"; then
    echo "FAIL: the two builds differ"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "reproducible: both builds gave the same $(wc -l <"$work/first.sha256") files," \
    "and SHA256SUMS holds the sums of the six downloads"
