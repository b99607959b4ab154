#!/bin/bash
# Runs one fuzz target for a bounded time from its seed corpus (new inputs
# go to a folder of the run's own, never into the tree) and says how many
# inputs it ran. A crash, a broken property or a sanitizer report fails,
# and the input that did it is kept for running again:
#   TARGET crash-FILE
# Usage: run.sh TARGET SEED_CORPUS SECONDS
set -uo pipefail
target=$1
seeds=$2
seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvik-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/crashes"
"$target" "$work/corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" >"$work/log" 2>&1
status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "$(basename "$target"): ${runs:-?} inputs in $seconds s," \
    "$(find "$work/corpus" -type f | wc -l) new in the corpus, exit $status"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log"
    kept=${TMPDIR:-/tmp}/zelvik-fuzz-crashes
    mkdir -p "$kept"
    cp "$work"/crashes/* "$kept/" 2>/dev/null && echo "the failing input is kept in $kept"
fi
exit "$status"
