#!/bin/bash
# The installed program and library carry the hardening flags, and no
# search path but $ORIGIN/../lib.
# Usage: hardening.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" --component Runtime >/dev/null || { echo "FAIL: install"; exit 1; }
optimised=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")

check() {
    local file=$1 kind=$2 runpath=$3
    local headers dynamic symbols
    headers=$(readelf -W -h -l "$file")
    dynamic=$(readelf -W -d "$file")
    symbols=$(readelf -W --dyn-syms "$file")
    grep -q 'Type:.*DYN' <<<"$headers" || fail "$file: not position-independent"
    if [ "$kind" = program ]; then
        grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$file: not a PIE"
    fi
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$file: no RELRO"
    grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$file: no immediate binding"
    grep -q 'GNU_STACK.* RW ' <<<"$headers" || fail "$file: stack not marked non-executable"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$file: no stack protector"
    # Fortified: where a file calls fortifiable libc functions, at least one
    # call goes through its checked _chk form (the checksec rule). memcpy,
    # memmove and memset do not count: the standard library's containers
    # copy blocks of a size known only at run time, which stay plain calls.
    if [[ $optimised =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]]; then
        local imports
        imports=$(awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols")
        if grep -qxE '(str(n?cpy|n?cat)|v?s?n?printf|v?fprintf|read|fgets|__[a-z]+_chk)' <<<"$imports" &&
            ! grep -qE '^__[a-z_]+_chk$' <<<"$(grep -v '^__stack_chk_fail$' <<<"$imports")"; then
            fail "$file: not fortified"
        fi
    fi
    local found
    found=$(grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
    [ "$found" = "$runpath" ] || fail "$file: search path '$found', expected '$runpath'"
}
check "$prefix/bin/zelvik" program '$ORIGIN/../lib'
check "$prefix/lib/libpreadcard.so.1" library ''
[ $failures -eq 0 ] && echo PASS
exit $failures
