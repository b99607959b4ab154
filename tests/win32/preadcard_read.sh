#!/bin/bash
# preadcard-read.exe, the console companion, under Wine (run by
# wine-test.sh --script, with the build's loader in WINELOADER) over the
# real PReadcardDll.dll's simulated reader: the number in each format, no
# card, a setting that names no reader, a bad option, and --watch (one
# record for the card lying there, however many polls, the CSV header once).
# Usage: preadcard_read.sh BIN
set -uo pipefail
bin=$1
failures=0
expect() {
    local what=$1 status=$2 pattern=$3
    shift 3
    local out got
    out=$("$@" 2>&1 | tr -d '\r')
    got=${PIPESTATUS[0]}
    if [ "$got" != "$status" ] || ! grep -q -- "$pattern" <<<"$out"; then
        echo "FAIL: $what: status $got, expected $status and '$pattern': $out"
        failures=$((failures + 1))
    fi
}
read_card() {
    PREADCARD_READER=$1 "$WINELOADER" "$bin/preadcard-read.exe" "${@:2}"
}
expect "text" 0 "reversed hex:      04A21BC3" read_card sim:C31BA204
expect "csv" 0 "^04 A2 1B C3,3273368068,C31BA204,0077732803,04A21BC3,27,41476,162,7107,1$" \
    read_card sim:C31BA204 --format csv
expect "json" 0 '"forward_wiegand":{"facility":27,"card":41476}' read_card sim:C31BA204 --format json
expect "no card" 1 "no card on the reader" read_card sim:0
expect "no backend" 4 "the port did not open: -5 (PREADCARD_READER names no reader backend)" read_card bogus
expect "bad option" 2 "usage: preadcard-read" read_card sim --fast
# --watch over a card that lies there all the time: once its record is out
# (Wine may take a while to start the program on a busy machine), some 13
# polls more, and then it is ended: the header and one record.
watched=$(mktemp)
PREADCARD_READER=sim:C31BA204 "$WINELOADER" "$bin/preadcard-read.exe" --watch --format csv \
    >"$watched" 2>&1 &
watcher=$!
for _ in $(seq 600); do
    grep -q '^04 A2 1B C3,' "$watched" && break
    sleep 0.1
done
sleep 2
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
lines=$(tr -d '\r' <"$watched")
if [ "$(grep -c . <<<"$lines")" != 2 ] || [[ $(head -1 <<<"$lines") != uid,* ]] ||
    [ "$(grep -c '^04 A2 1B C3,' <<<"$lines")" != 1 ]; then
    echo "FAIL: --watch: expected the header and one record: $lines"
    failures=$((failures + 1))
fi
rm -f "$watched"
[ "$failures" -eq 0 ] && echo "preadcard-read.exe: every format and status under Wine"
[ "$failures" -eq 0 ]
