#!/bin/bash
# The installed program loads libpreadcard.so.1 from ../lib beside it, and
# refuses to start, before any window, without it or without one of its
# three functions.
# Usage: load_binding.sh BUILD_DIR NOREAD_LIBRARY
set -u
build=$1
noread=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install"
[ -x "$prefix/bin/zelvik" ] || fail "no bin/zelvik"
[ -e "$prefix/lib/libpreadcard.so.1" ] || fail "no lib/libpreadcard.so.1"
runpath=$(readelf -d "$prefix/bin/zelvik" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib' ] || fail "RUNPATH is '$runpath'"
loaded=$(ldd "$prefix/bin/zelvik" | awk '$1 == "libpreadcard.so.1" { print $3 }')
[ "$(readlink -f "$loaded")" = "$(readlink -f "$prefix/lib/libpreadcard.so.1")" ] ||
    fail "the library beside the program is not the one loaded: '$loaded'"

# Runs the program as an operator would; its window would need a display,
# so the offscreen platform stands in. Exit code and stderr are kept.
run() {
    QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/zelvik" >"$prefix/out" 2>&1
    echo $?
}

code=$(run)
[ "$code" = 124 ] || fail "the complete install did not keep running (exit $code): $(cat "$prefix/out")"

rm -f "$prefix"/lib/libpreadcard.so*
code=$(run)
[ "$code" = 127 ] || fail "without the library: exit $code"
grep -q "error while loading shared libraries: libpreadcard.so.1" "$prefix/out" ||
    fail "without the library: $(cat "$prefix/out")"

cp "$noread" "$prefix/lib/libpreadcard.so.1"
code=$(run)
[ "$code" = 127 ] || fail "library without ReadIdCard: exit $code"
grep -q "undefined symbol: ReadIdCard" "$prefix/out" ||
    fail "library without ReadIdCard: $(cat "$prefix/out")"
echo "PASS"
