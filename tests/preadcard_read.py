#!/usr/bin/python3
"""preadcard-read as a script runs it: each format and each exit status over
the simulated reader, a bad option and a bad format, -h, -V, --reader,
--no-header, --wait with and without a card and its --timeout, standard
output closed and a closed pipe, `--watch | head -1`; and --watch against
pcscd's virtual reader: a card laid down, lifted and laid down again gives
two records, not one per poll; a 7-byte card is said once on standard
error; pcscd stopped and started again is said once each; SIGTERM ends it
with status 0.

    preadcard_read.py PREADCARD_READ VCARD PCSC_CONFIG_DIR VERSION"""
import csv
import io
import json
import os
import re
import signal
import subprocess
import sys
import time

program, vcard, pcsc_config, version = sys.argv[1:5]
# ISO 8601, local time with its offset.
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")
# The machine's pcscd as the tests start it (without polkit where it asks).
PCSCD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "devices", "pcscd")
failures = []


def run(args, reader, **kwargs):
    env = dict(os.environ, PREADCARD_READER=reader)
    return subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=30,
                          **kwargs)


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


# The card of the README's examples: UID 04 A2 1B C3, card number C31BA204.
CARD = "sim:C31BA204"
FIELDS = {
    "uid": "04 A2 1B C3",
    "forward_decimal": "3273368068", "forward_hex": "C31BA204",
    "reversed_decimal": "0077732803", "reversed_hex": "04A21BC3",
    "forward_wiegand_facility": "27", "forward_wiegand_card": "41476",
    "reversed_wiegand_facility": "162", "reversed_wiegand_card": "7107",
    "port": "1", "reader": "simulated reader",
}


def timed(record, what):
    """The record without its time, which must be ISO 8601 with an offset."""
    record = dict(record)
    expect(what + ": the time", TIME.fullmatch(record.pop("time", "")), str(record))
    return record

# Each format.
done = run([], CARD)
expect("text", done.returncode == 0 and done.stdout.splitlines()[:-1] == [
    "UID:               04 A2 1B C3",
    "forward decimal:   3273368068",
    "forward hex:       C31BA204",
    "reversed decimal:  0077732803",
    "reversed hex:      04A21BC3",
    "forward Wiegand:   027 41476",
    "reversed Wiegand:  162 07107",
    "port:              1",
    "reader:            simulated reader"] and TIME.fullmatch(done.stdout.splitlines()[-1][19:]),
    done.stdout + done.stderr)
for args in (["--format", "csv"], ["--format=csv"], ["-f", "csv"]):
    done = run(args, CARD)
    rows = [timed(row, "csv") for row in csv.DictReader(io.StringIO(done.stdout))]
    expect(" ".join(args), done.returncode == 0 and rows == [FIELDS], done.stdout + done.stderr)
done = run(["-f", "csv", "--no-header"], CARD)
expect("--no-header", done.returncode == 0 and done.stdout.startswith("04 A2 1B C3,") and
       done.stdout.count("\n") == 1, done.stdout)
done = run(["--format", "json"], CARD)
try:
    record = timed(json.loads(done.stdout), "json")
    flat = {k: v for k, v in record.items() if not isinstance(v, dict)}
    for order in ("forward", "reversed"):
        for part in ("facility", "card"):
            flat[f"{order}_wiegand_{part}"] = str(record[f"{order}_wiegand"][part])
    flat["port"] = str(flat["port"])
    expect("json", done.returncode == 0 and flat == FIELDS and done.stdout.count("\n") == 1,
           done.stdout)
except (ValueError, KeyError) as error:
    failures.append(f"json: {error}: {done.stdout!r}")

# Each exit status, with its line on standard error and nothing on standard
# output.
for what, args, reader, status, said in [
        ("no card", [], "sim:0", 1, "no card on the reader"),
        ("a random ID is refused, with its UID and why", [], "sim:A1B2C308", 3,
         'reader "simulated reader": card 08 C3 B2 A1 not read: a random ID (first byte 08), '
         "new at every tap (PREADCARD_DEBUG=1 tells more)"),
        ("a 7-byte UID is refused", [], "sim:uid:04112233445566", 3,
         "card 04 11 22 33 44 55 66 not read: a UID of 7 bytes (double size), not 4"),
        ("the port did not open", [], "bogus", 4,
         "the port did not open: -5 (PREADCARD_READER names no reader backend); PREADCARD_DEBUG"),
        ("--reader overrides PREADCARD_READER", ["--reader", "bogus"], CARD, 4,
         "the port did not open: -5"),
        ("an unknown option", ["--fast"], CARD, 2, "--fast"),
        ("an unknown format", ["--format", "xml"], CARD, 2, "xml not in {text,csv,json}"),
        ("a format without its name", ["--format"], CARD, 2, "--format: 1 required"),
        ("a reader without its setting", ["-r"], CARD, 2, "--reader: 1 required"),
        ("--timeout without --wait", ["--timeout", "1"], CARD, 2, "--timeout requires --wait"),
        ("--wait --timeout: no card in time", ["--wait", "--timeout", "0.5"], "sim:0", 1,
         "no card within 0.5 seconds")]:
    done = run(args, reader)
    expect(what, done.returncode == status and said in done.stderr and done.stdout == "",
           f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")
    if status == 2:
        expect(what + ": where the options are", "preadcard-read --help" in done.stderr,
               done.stderr)

# The default reader, with no PC/SC service to be found (a socket that is
# not there): whatever libnfc finds or logs, standard error carries only
# preadcard-read's own lines (on a machine without USB buses libnfc would
# say "Unable to find USB busses" twice).
env = {k: v for k, v in os.environ.items() if k not in ("PREADCARD_READER", "PREADCARD_DEBUG",
                                                         "LIBNFC_LOG_LEVEL")}
done = subprocess.run([program], env=dict(env, PCSCLITE_CSOCK_NAME="/nonexistent/pcscd.comm"),
                      capture_output=True, text=True, timeout=60)
expect("the default reader: only preadcard-read's lines on standard error",
       done.stderr and all(line.startswith("preadcard-read: ") for line in
                           done.stderr.splitlines()), done.stderr)

# Help, version, --reader and --wait with a card.
for flag in ("-h", "--help"):
    done = run([flag], CARD)
    expect(flag, done.returncode == 0 and all(option in done.stdout for option in (
        "--watch", "--wait", "--timeout", "--format", "--reader", "--no-header", "--version")) and
        "  0  a number was printed" in done.stdout and "  5  standard output could not be"
        in done.stdout, done.stdout)
for flag in ("-V", "--version"):
    done = run([flag], CARD)
    expect(flag, done.returncode == 0 and done.stdout == f"preadcard-read {version}\n",
           done.stdout)
done = run(["-r", CARD, "-f", "json"], "bogus")
expect("--reader SETTING", done.returncode == 0 and json.loads(done.stdout)["forward_hex"] ==
       "C31BA204", done.stdout + done.stderr)
done = run(["--wait", "-f", "json"], CARD)
expect("--wait with a card", done.returncode == 0 and done.stdout.count("\n") == 1 and
       json.loads(done.stdout)["forward_hex"] == "C31BA204", done.stdout + done.stderr)
# `--watch | head -1` ends within a poll of the line, with status 0 (pipefail).
began = time.monotonic()
done = subprocess.run(["bash", "-o", "pipefail", "-c", '"$0" --watch -f json | head -1',
                       program], env=dict(os.environ, PREADCARD_READER=CARD),
                      capture_output=True, text=True, timeout=30)
expect("--watch | head -1", done.returncode == 0 and done.stdout.count("\n") == 1 and
       time.monotonic() - began < 5, f"{done.returncode} {done.stdout!r} {done.stderr!r}")

# Standard output closed: one line, status 5. A closed pipe: no line.
closed = subprocess.run(["sh", "-c", 'exec "$0" >&-', program], capture_output=True, text=True,
                        env=dict(os.environ, PREADCARD_READER=CARD))
expect("stdout closed", closed.returncode == 5 and "cannot write" in closed.stderr,
       f"{closed.returncode} {closed.stderr!r}")
reader, writer = os.pipe()
os.close(reader)
piped = subprocess.run([program], stdout=writer, stderr=subprocess.PIPE, text=True,
                       env=dict(os.environ, PREADCARD_READER=CARD))
os.close(writer)
expect("a closed pipe", piped.returncode == 5 and piped.stderr == "",
       f"{piped.returncode} {piped.stderr!r}")

# --watch against pcscd's virtual reader.
pcscd = subprocess.Popen([PCSCD, "--foreground", "--error", "--config", pcsc_config],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
card = subprocess.Popen([vcard, "--uid", "04A21BC3"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)


def card_does(command, then):
    """Sends a command to the card, and waits for its "ok" and then for the
    line that says it is there or away."""
    card.stdin.write(command + "\n")
    card.stdin.flush()
    while card.stdout.readline().strip() != then:
        pass


try:
    while card.stdout.readline().strip() != "present":
        pass
    time.sleep(1)  # pcscd's next look at the slot
    watch = subprocess.Popen([program, "--watch", "--format", "json"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PREADCARD_READER="pcsc"))
    time.sleep(2)  # some 13 polls with the card on the reader
    card_does("remove", "away")
    time.sleep(2)
    card_does("insert", "present")
    time.sleep(2.5)
    # Failed reads of the card that still lies there (6A 81 for a few
    # polls), then good ones again: no record of it a third time.
    card_does("sw 6A81", "ok")
    time.sleep(1)
    card_does("uid 04A21BC3", "ok")
    time.sleep(1)
    watch.send_signal(signal.SIGTERM)
    out, err = watch.communicate(timeout=10)
    lines = out.splitlines()
    expect("--watch: two records for a card laid down twice", len(lines) == 2 and all(
        json.loads(line)["reversed_hex"] == "04A21BC3" for line in lines), out + err)
    expect("--watch ends on SIGTERM with 0", watch.returncode == 0, f"{watch.returncode} {err}")
    # CSV: the header once, then the record.
    watch = subprocess.Popen([program, "--watch", "--format", "csv"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PREADCARD_READER="pcsc"))
    time.sleep(1.5)
    watch.send_signal(signal.SIGTERM)
    out, err = watch.communicate(timeout=10)
    lines = out.splitlines()
    expect("--watch --format csv: the header once, then one record",
           len(lines) == 2 and lines[0].startswith("uid,") and "04A21BC3" in lines[1],
           out + err)
    # What it cannot read, and the service going and coming back: one line
    # each on standard error, and it watches on.
    watch = subprocess.Popen([program, "--watch"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PREADCARD_READER="pcsc"))
    card_does("uid 04112233445566", "ok")
    time.sleep(1.5)  # some ten polls of the 7-byte card
    card_does("remove", "away")
    pcscd.terminate()
    pcscd.wait()
    time.sleep(1)
    pcscd = subprocess.Popen([PCSCD, "--foreground", "--error", "--config", pcsc_config],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    watch.send_signal(signal.SIGTERM)
    out, err = watch.communicate(timeout=10)
    said = err.splitlines()
    expect("--watch: a 7-byte card said once, then pcscd gone and back, once each", said == [
        'preadcard-read: reader "Virtual PCD 00 00": card 04 11 22 33 44 55 66 not read: a UID of '
        '7 bytes (double size), not 4 (PREADCARD_DEBUG=1 tells more)',
        "preadcard-read: the PC/SC service is gone; waiting for it to come back",
        "preadcard-read: the PC/SC service is back"], err)
    expect("--watch watched on through them", watch.returncode == 0 and out == "",
           f"{watch.returncode} {out!r}")
finally:
    card.stdin.close()
    card.terminate()
    pcscd.terminate()
    card.wait()
    pcscd.wait()

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("preadcard-read: every format, every status, and --watch, as documented")
sys.exit(1 if failures else 0)
