#!/bin/bash
# preadcard-read.exe, the console companion, under Wine (run by
# wine-test.sh --script, with the build's loader in WINELOADER, and the
# winscard.dll stand-in in System32) over the real PReadcardDll.dll: the
# number in each format, no card, a setting that names no reader (from the
# variable or --reader, a usage error), a bad option and a bad --timeout, --version, --wait with a card and with none until its --timeout,
# a PC/SC reader whose name needs escaping in JSON and CSV, --watch (one
# record for the card lying there, however many polls, the CSV header once)
# and --watch through the last reader unplugged (Windows stops the service
# with it): said once on standard error, and it watches on.
# Usage: preadcard_read.sh BIN VERSION
set -uo pipefail
bin=$1
version=$2
# Environment variables reach Wine's programs in the locale's character set.
export LC_ALL=C.UTF-8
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
expect "csv" 0 "^04 A2 1B C3,3273368068,C31BA204,0077732803,04A21BC3,27,41476,162,7107,1,simulated reader,20" \
    read_card sim:C31BA204 --format csv
expect "json" 0 '"forward_wiegand":{"facility":27,"card":41476}' read_card sim:C31BA204 --format json
expect "no card" 1 "no card on the reader" read_card sim:0
expect "no backend" 2 'PREADCARD_READER "bogus" names no reader' read_card bogus
expect "--reader names no backend" 2 '\-\-reader "SIM" names no reader' read_card sim -r SIM
expect "--reader empty" 2 "SETTING is empty" read_card sim --reader=
expect "--timeout nan" 2 'SECONDS is a number from 0 to 1000000, not "nan"' read_card sim:0 --wait --timeout nan
expect "--timeout 0: one look" 1 "no card within 0 seconds" read_card sim:0 --wait --timeout 0
expect "bad option" 2 "preadcard-read --help" read_card sim --fast
expect "--version" 0 "^preadcard-read $version$" read_card sim --version
expect "--wait with a card" 0 '"forward_hex":"C31BA204"' read_card sim:C31BA204 --wait -f json
expect "--wait --timeout without one" 1 "no card within 1 seconds" read_card sim:0 --wait --timeout 1
# A reader's name is free text: a quote, a backslash, a comma and Chinese.
name='Desk "A" \ 2, 读卡器'
for format in json csv; do
    out=$(ZELVIK_WINSCARD="$name=card:04A21BC3" read_card pcsc -f "$format" 2>&1)
    if ! python3 -c '
import csv, io, json, sys
out, name, form = sys.argv[1:4]
out = out.replace("\r\n", "\n")
record = json.loads(out) if form == "json" else list(csv.DictReader(io.StringIO(out)))[0]
sys.exit(record["reader"] != name or record["forward_hex"] != "C31BA204")' "$out" "$name" "$format"; then
        echo "FAIL: a reader named $name in $format: $out"
        failures=$((failures + 1))
    fi
done
# A door's two readers, each holding a card, one named in Chinese: the list,
# a --reader outside the ANSI code page (wmain's UTF-16 arguments), and
# --watch with a record for each reader.
door='Door In=card:04A21BC3|读卡器 出=card:11223344'
expect "--list-readers: two readers, one named in Chinese" 0 \
    "^读卡器 出,pcsc:读卡器 出,pcsc,card$" \
    env ZELVIK_WINSCARD="$door" PREADCARD_READER=pcsc "$WINELOADER" "$bin/preadcard-read.exe" \
    -l -f csv --no-header
expect "--reader pcsc:读卡器 出 finds its reader" 0 '"forward_hex":"44332211".*"reader":"读卡器 出"' \
    env ZELVIK_WINSCARD="$door" PREADCARD_READER=sim "$WINELOADER" "$bin/preadcard-read.exe" \
    -r "pcsc:读卡器 出" -f json
# A setting that is one reader's whole name is that reader, though an
# earlier reader's name holds it too; a part of names is the first that
# holds it. Each port value is the reader's number in the whole list.
doors='Door In=card:04A21BC3|Door=card:11223344'
expect "pcsc:Door is the reader of that whole name" 0 '"forward_hex":"44332211".*"port":2,"reader":"Door"' \
    env ZELVIK_WINSCARD="$doors" PREADCARD_READER=pcsc:Door "$WINELOADER" "$bin/preadcard-read.exe" \
    -f json
expect "pcsc:Doo is the first whose name holds it" 0 '"forward_hex":"C31BA204".*"port":1,"reader":"Door In"' \
    env ZELVIK_WINSCARD="$doors" PREADCARD_READER=pcsc:Doo "$WINELOADER" "$bin/preadcard-read.exe" \
    -f json
expect "--wait over both: the second reader's record has its port" 0 '"port":2,"reader":"Door"' \
    env ZELVIK_WINSCARD="Door In=empty|Door=card:11223344" PREADCARD_READER=pcsc \
    "$WINELOADER" "$bin/preadcard-read.exe" --wait -f json
watched=$(mktemp)
ZELVIK_WINSCARD="$door" PREADCARD_READER=pcsc "$WINELOADER" "$bin/preadcard-read.exe" --watch \
    --format csv >"$watched" 2>&1 &
watcher=$!
for _ in $(seq 600); do
    [ "$(grep -c ',pcsc\|C31BA204\|44332211' "$watched")" -ge 2 ] && break
    sleep 0.1
done
sleep 1
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
if ! python3 -c '
import csv, io, sys
rows = list(csv.DictReader(io.StringIO(open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n"))))
sys.exit([(r["reader"], r["forward_hex"], r["port"]) for r in rows] !=
         [("Door In", "C31BA204", "1"), ("读卡器 出", "44332211", "2")])' "$watched"; then
    echo "FAIL: --watch over two readers: $(cat "$watched")"
    failures=$((failures + 1))
fi
rm -f "$watched"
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
# --watch while the last reader is unplugged and the service stops with it.
said=$(mktemp)
stopped=$(mktemp -u)
ZELVIK_WINSCARD=card:04A21BC3 ZELVIK_WINSCARD_AFTER=noreader \
    ZELVIK_WINSCARD_STOPPED="Z:${stopped//\//\\}" PREADCARD_READER=pcsc \
    "$WINELOADER" "$bin/preadcard-read.exe" --watch >"$watched" 2>"$said" &
watcher=$!
for _ in $(seq 600); do
    grep -q 'C31BA204' "$watched" && break
    sleep 0.1
done
touch "$stopped"
for _ in $(seq 100); do
    grep -q 'gone' "$said" && break
    sleep 0.1
done
sleep 1
kill -0 "$watcher" 2>/dev/null || {
    echo "FAIL: --watch ended when the reader went"
    failures=$((failures + 1))
}
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
lines=$(tr -d '\r' <"$said")
if [ "$lines" != 'preadcard-read: reader "Zelvik Test Reader 0" is gone; waiting for it to come back' ]; then
    echo "FAIL: --watch, the reader unplugged: expected one line, got: $lines"
    failures=$((failures + 1))
fi
rm -f "$watched" "$said" "$stopped"
# --watch --events, idle, then a reader plugged in with the service running
# on: while nothing changes the watch waits on the service (it lists the
# readers a few times a second, never in a loop that returns at once), and
# the reader plugged in is told within a few of its waits, with its card.
lists=$(mktemp)
plugged=$(mktemp -u)
ZELVIK_WINSCARD="Door In=card:04A21BC3" ZELVIK_WINSCARD_AFTER="Door In=card:04A21BC3|Door Out=card:11223344" \
    ZELVIK_WINSCARD_PLUGGED="Z:${plugged//\//\\}" ZELVIK_WINSCARD_LISTS="Z:${lists//\//\\}" \
    PREADCARD_READER=pcsc "$WINELOADER" "$bin/preadcard-read.exe" --watch --events >"$watched" 2>"$said" &
watcher=$!
for _ in $(seq 600); do
    grep -q 'C31BA204' "$watched" && break
    sleep 0.1
done
before=$(wc -l <"$lists")
sleep 2
idle=$(($(wc -l <"$lists") - before))
touch "$plugged"
for _ in $(seq 100); do
    grep -q '44332211' "$watched" && break
    sleep 0.1
done
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
if [ "$idle" -gt 40 ]; then
    echo "FAIL: --watch, idle: the readers listed $idle times in 2 s (a wait that returns at once)"
    failures=$((failures + 1))
fi
events=$(tr -d '\r' <"$watched" | python3 -c '
import json, sys
print(" ".join(e["event"] + ":" + e.get("reader", "") for e in map(json.loads, sys.stdin)))')
if [ "$events" != "card:Door In reader-added:Door Out card:Door Out" ]; then
    echo "FAIL: --watch, a reader plugged in: $events"
    failures=$((failures + 1))
fi
rm -f "$watched" "$said" "$lists" "$plugged"
[ "$failures" -eq 0 ] && echo "preadcard-read.exe: every format and status under Wine"
[ "$failures" -eq 0 ]
