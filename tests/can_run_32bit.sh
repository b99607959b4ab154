#!/bin/bash
# scripts/can-run-32bit: "cannot run" for a loader that the kernel refuses,
# as a kernel without IA-32 emulation refuses Debian's wine32; an error, not
# "cannot run", for a program that is missing or starts and fails; and its
# own probe answers either way, never with an error.
set -uo pipefail
probe=$(cd "$(dirname "$0")/.." && pwd)/scripts/can-run-32bit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
    local want=$1 pattern=$2
    shift 2
    local out status
    out=$("$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || ! grep -q "$pattern" <<<"$out"; then
        echo "FAIL: $* gave $status ($out); expected $want and '$pattern'"
        failures=$((failures + 1))
    fi
}

# A loader that cannot start: a real program whose ELF header names another
# machine (ARM), which this kernel refuses with ENOEXEC as a kernel without
# 32-bit support refuses an i386 one.
cp /bin/true "$work/loader"
printf '\x28\x00' | dd of="$work/loader" bs=1 seek=18 conv=notrunc status=none
expect 1 '^cannot run: .*Exec format error' "$probe" "$work/loader" --version
expect 1 '^cannot run' env ZELVIK_32BIT_PROBE="$work/loader" "$probe"
# Not reasons to skip: a loader that is not there, or that starts and fails.
expect 2 'no such program' "$probe" "$work/missing"
expect 2 'exited with 1' "$probe" /bin/false
expect 0 '^can run$' "$probe" /bin/true
# The built-in probe answers one of the two, never an error.
answer=$("$probe")
case $? in
    0 | 1) echo "this machine: $answer" ;;
    *) echo "FAIL: the built-in probe failed"; failures=$((failures + 1)) ;;
esac

[ "$failures" -eq 0 ] && echo "can-run-32bit: answers as the kernel does"
[ "$failures" -eq 0 ]
