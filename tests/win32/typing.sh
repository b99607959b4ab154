#!/bin/bash
# preadcard-read.exe --watch --type under Wine (run by wine-test.sh
# --script): SendInput's Unicode key events reach a focused edit control
# of another program (typing_target.exe) as the card's number and Enter,
# or Tab; once for the card that lies there all along; with --quiet no
# record, without it the record as ever.
# Usage: typing.sh BIN
set -uo pipefail
bin=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
file=$WINEPREFIX/drive_c/typed.txt
"$WINELOADER" "$bin/caller/typing_target.exe" 'C:\typed.txt' &
target=$!
# The X focus on its window, as a click would give it: Wine makes it the
# foreground window then.
xdotool search --sync --name "Zelvik typing target" windowfocus --sync >/dev/null 2>&1 ||
    fail "the target's window did not come up"
sleep 1
typed() { cat "$file" 2>/dev/null | tr -d '\r'; }
# watch TYPED RECORD ARGS...: preadcard-read.exe --watch ARGS, ended once
# the target's last line is TYPED and its output matches RECORD (a grep
# pattern, "" for none), or after 120 s: a loaded machine may take long,
# and no fixed time stands for "it has typed by now".
watch() {
    local want=$1 record=$2
    shift 2
    PREADCARD_READER=sim:C31BA204 "$WINELOADER" "$bin/preadcard-read.exe" --watch "$@" \
        >"$WINEPREFIX/../out.txt" 2>"$WINEPREFIX/../err.txt" &
    local run=$!
    for _ in $(seq 1200); do
        if [ "$(typed | tail -n 1)" = "$want" ] &&
            { [ -z "$record" ] || grep -q "$record" "$WINEPREFIX/../out.txt"; }; then
            break
        fi
        kill -0 $run 2>/dev/null || break
        sleep 0.1
    done
    sleep 0.5 # a second typing, were there one, would follow at once
    kill -TERM $run 2>/dev/null
    wait $run 2>/dev/null
}
watch 3273368068 "" --type forward_decimal --quiet
[ "$(typed)" = "3273368068" ] || fail "forward_decimal and Enter: '$(typed)' $(cat "$WINEPREFIX/../err.txt")"
[ "$(cat "$file" 2>/dev/null | od -An -c | tr -d ' \n')" = '3273368068\r\n' ] ||
    fail "not followed by one Enter: $(od -An -c "$file")"
[ ! -s "$WINEPREFIX/../out.txt" ] || fail "--quiet printed: $(cat "$WINEPREFIX/../out.txt")"
watch "$(printf '04A21BC3\t')" "^04 A2 1B C3,3273368068," \
    --type reversed_hex --type-end tab -f csv --no-header
[ "$(typed | tail -n 1)" = "$(printf '04A21BC3\t')" ] || fail "reversed_hex and Tab: '$(typed)'"
grep -q "^04 A2 1B C3,3273368068," "$WINEPREFIX/../out.txt" ||
    fail "the record beside the typing: $(cat "$WINEPREFIX/../out.txt")"
kill $target 2>/dev/null
wineserver -k 2>/dev/null
[ "$failures" -eq 0 ] && echo "preadcard-read.exe typed into another program's edit control"
exit $((failures > 0))
