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
from pathlib import Path

sys.dont_write_bytecode = True
from desk import Pcscd, VirtualCard  # noqa: E402

program, vcard, pcsc_config, version = sys.argv[1:5]
# ISO 8601, local time with its offset.
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")
# The machine's pcscd as the tests start it (without polkit where it asks).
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
    "forward_wiegand34_facility": "49947", "forward_wiegand34_card": "41476",
    "forward_wiegand34_frame": "186374409",
    "reversed_wiegand34_facility": "1186", "reversed_wiegand34_card": "7107",
    "reversed_wiegand34_frame": "009443787",
}


# The README's worked example of the 34-bit view is what the program prints
# (FIELDS is checked against its output below).
README = (Path(__file__).resolve().parent.parent / "README.md").read_text()
row = re.search(r"^\| 34-bit Wiegand[^|]*\| `(\d+) (\d+)` \(`(\w+)`\) \| `(\d+) (\d+)` \(`(\w+)`\) \|$",
                README, re.M)
expect("README's 34-bit row is the program's", row and [str(int(n)) if n.isdigit() and len(n) == 5
                                                       else n for n in row.groups()] == [
    FIELDS[f"{order}_wiegand34_{part}"] for order in ("forward", "reversed")
    for part in ("facility", "card", "frame")], row and row.groups())


def timed(record, what):
    """The record without its time, which must be ISO 8601 with an offset."""
    record = dict(record)
    expect(what + ": the time", TIME.fullmatch(record.pop("time", "")), str(record))
    return record

# Each format.
done = run([], CARD)
lines = done.stdout.splitlines()
expect("text", done.returncode == 0 and lines[:9] + lines[10:] == [
    "UID:               04 A2 1B C3",
    "forward decimal:   3273368068",
    "forward hex:       C31BA204",
    "reversed decimal:  0077732803",
    "reversed hex:      04A21BC3",
    "forward Wiegand:   027 41476",
    "reversed Wiegand:  162 07107",
    "port:              1",
    "reader:            simulated reader",
    "forward 34-bit:    49947 41476 (frame 186374409)",
    "reversed 34-bit:   01186 07107 (frame 009443787)"] and
    lines[9].startswith("time:              ") and TIME.fullmatch(lines[9][19:]),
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
        for part in ("facility", "card", "frame"):
            flat[f"{order}_wiegand34_{part}"] = str(record[f"{order}_wiegand34"][part])
    flat["port"] = str(flat["port"])
    expect("json", done.returncode == 0 and flat == FIELDS and done.stdout.count("\n") == 1,
           done.stdout)
except (ValueError, KeyError) as error:
    failures.append(f"json: {error}: {done.stdout!r}")

# Each option and each exit status, with its line on standard error and
# nothing on standard output. A usage error (2) is short: no 309-digit
# range, one line and at most a pointer to --help.
NO_DEVICE = "nfc:pn532_uart:/dev/zelvik-no-such-device"
SETTINGS = "sim, sim:HEX, sim:uid:HEX, pcsc, pcsc:TEXT, nfc, nfc:CONNSTRING"
for what, args, reader, status, said in [
        ("no card", [], "sim:0", 1, "no card on the reader"),
        ("a random ID is refused, with its UID and why", [], "sim:A1B2C308", 3,
         'reader "simulated reader": card 08 C3 B2 A1 not read: a random ID (first byte 08), '
         "new at every tap (PREADCARD_DEBUG=1 tells more)"),
        ("a 7-byte UID is refused", [], "sim:uid:04112233445566", 3,
         "card 04 11 22 33 44 55 66 not read: a UID of 7 bytes (double size), not 4"),
        ("the all-zero UID is refused", [], "sim:uid:00000000", 3, "the UID 00 00 00 00"),
        ("the port did not open", [], NO_DEVICE, 4,
         "the port did not open: -7 (the libnfc device does not open or does not answer); "
         "PREADCARD_DEBUG=1 tells more"),
        ("--reader: a port that did not open", ["--reader", NO_DEVICE], CARD, 4,
         "the port did not open: -7"),
        ("PREADCARD_READER names no backend", [], "bogus", 2,
         f'PREADCARD_READER "bogus" names no reader; a SETTING is one of {SETTINGS}'),
        ("PREADCARD_READER in capitals", [], "SIM", 2, 'PREADCARD_READER "SIM" names no reader'),
        ("PREADCARD_READER=sim: (no number)", [], "sim:", 2,
         'PREADCARD_READER "sim:" names no reader'),
        ("--reader names no backend, and is blamed", ["--reader", "bogus"], CARD, 2,
         '--reader "bogus" names no reader'),
        ("--reader=sim: is blamed, not the variable", ["--reader=sim:"], "bogus", 2,
         '--reader "sim:" names no reader'),
        ("--reader with --watch naming no backend", ["--watch", "-r", "SIM"], CARD, 2,
         '--reader "SIM" names no reader'),
        ("--reader '' is refused, not the default", ["--reader", ""], CARD, 2,
         "--reader: SETTING is empty"),
        ("--reader= is empty, not the next option", ["--reader=", "--watch"], CARD, 2,
         "--reader: SETTING is empty"),
        ("-r '' is refused", ["-r", ""], CARD, 2, "--reader: SETTING is empty"),
        ("an unknown option", ["--fast"], CARD, 2, "--fast"),
        ("an unknown format", ["--format", "xml"], CARD, 2, "xml not in {text,csv,json}"),
        ("a format in capitals", ["-f", "JSON"], CARD, 2, "JSON not in {text,csv,json}"),
        ("a format without its name", ["--format"], CARD, 2, "--format: 1 required"),
        ("a reader without its setting", ["-r"], CARD, 2, "--reader: 1 required"),
        ("--watch with --wait", ["--watch", "--wait"], CARD, 2, "excludes"),
        ("--timeout without --wait", ["--timeout", "1"], CARD, 2, "--timeout requires --wait"),
        ("--timeout with --watch", ["--watch", "--timeout", "1"], CARD, 2,
         "--timeout requires --wait"),
        *[(f"--timeout {value}", ["--wait", "--timeout", value], CARD, 2,
           f'--timeout: SECONDS is a number from 0 to 1000000, not "{value}"')
          for value in ("nan", "NaN", "inf", "-inf", "-1", "-0.5", "abc", "1e3", "0x10", "1s",
                        "", " 1", "1000000.5", "1e309")],
        ("--timeout without its value", ["--wait", "--timeout"], CARD, 2, "--timeout: 1 required"),
        ("--wait --timeout: no card in time", ["--wait", "--timeout", "0.5"], "sim:0", 1,
         "no card within 0.5 seconds"),
        ("--wait --timeout 0: one look, no card", ["--wait", "--timeout", "0"], "sim:0", 1,
         "no card within 0 seconds"),
        ("--wait --timeout 0: one look, a refused card", ["--wait", "--timeout", "0"],
         "sim:uid:04112233445566", 1, "a UID of 7 bytes"),
        ("-q: a card read, no record", ["-q"], CARD, 0, ""),
        ("-q: a refused card still says why", ["--quiet"], "sim:uid:04112233445566", 3,
         "a UID of 7 bytes"),
        ("--events without --watch or --wait", ["--events"], CARD, 2,
         "--events needs --watch or --wait"),
        ("--events with CSV", ["--watch", "--events", "-f", "csv"], CARD, 2,
         "--events writes JSON lines"),
        ("--events with text, named", ["--wait", "--events", "-f", "text"], CARD, 2,
         "--events writes JSON lines"),
        ("--list-readers with --watch", ["-l", "--watch"], CARD, 2, "excludes"),
        ("--list-readers: the port did not open", ["-l"], NO_DEVICE, 4,
         "the port did not open: -7"),
        ("--list-readers naming no backend", ["--list-readers", "-r", "bogus"], CARD, 2,
         '--reader "bogus" names no reader')]:
    done = run(args, reader)
    expect(what, done.returncode == status and said in done.stderr and done.stdout == "",
           f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")
    if status == 2:
        expect(what + ": short", len(done.stderr) < 300 and done.stderr.count("\n") <= 2,
               done.stderr)

# Options that print a record (status 0): the record and nothing else.
for what, args, reader, lines in [
        ("--wait --timeout 0 with a card", ["--wait", "--timeout", "0", "-f", "csv"], CARD, 2),
        ("--wait --timeout 1000000 with a card", ["--wait", "--timeout", "1000000"], CARD, 12),
        ("--wait -f csv --no-header", ["--wait", "-f", "csv", "--no-header"], CARD, 1),
        ("--reader sim:uid:04a21bc3 (lower case)", ["-r", "sim:uid:04a21bc3", "-f", "json"],
         "bogus", 1),
        ("--reader beside an empty PREADCARD_READER", ["-r", CARD], "", 12),
        ("--wait --events: the card as an event", ["--wait", "--events"], CARD, 1),
        ("--wait --events -f json", ["--wait", "--events", "-f", "json"], CARD, 1)]:
    done = run(args, reader)
    expect(what, done.returncode == 0 and done.stdout.count("\n") == lines and
           "C31BA204" in done.stdout and done.stderr == "",
           f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")

# --config FILE: the options from a TOML file, by their long names; the
# command line and --reader's place over the variable as ever; a key that
# names no option, or a file that is not there, is a usage error.
scratch = Path(os.environ.get("TMPDIR", "/tmp"))
config = scratch / f"preadcard-read-{os.getpid()}.conf"
for what, text, args, reader, status, out, said in [
        ("--config: the format from the file", 'format = "json"\n', [], CARD, 0,
         '"forward_hex":"C31BA204"', ""),
        ("--config: the command line overrides it", 'format = "json"\n', ["-f", "csv"], CARD, 0,
         "04 A2 1B C3,3273368068,", ""),
        ("--config: its reader over PREADCARD_READER", 'reader = "sim:C31BA204"\nformat = "csv"\n',
         ["--no-header"], "bogus", 0, "04 A2 1B C3,3273368068,", ""),
        ("--config: a flag and a value", 'wait = true\ntimeout = "0"\n', [], "sim:0", 1, "",
         "no card within 0 seconds"),
        ("--config: a key that names no option", 'colour = "red"\n', [], CARD, 2, "", "colour"),
        ("--config: a file that is not there", None, [], CARD, 2, "", "not"),
        ("--config: an empty reader is refused", 'reader = ""\n', [], CARD, 2, "",
         "SETTING is empty")]:
    if text is None:
        config.unlink(missing_ok=True)
    else:
        config.write_text(text)
    done = run(["--config", str(config), *args], reader)
    expect(what, done.returncode == status and out in done.stdout and said in done.stderr and
           (out != "" or done.stdout == ""),
           f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")
config.unlink(missing_ok=True)

# --list-readers: the simulated reader, in each format.
for args, expected in [
        ([], "reader:   simulated reader\nsetting:  sim:C31BA204\nbackend:  sim\n"
             "state:    card\n\n"),
        (["-f", "csv"], "reader,setting,backend,state\nsimulated reader,sim:C31BA204,sim,card\n"),
        (["-f", "csv", "--no-header"], "simulated reader,sim:C31BA204,sim,card\n"),
        (["-f", "json"], '{"reader":"simulated reader","setting":"sim:C31BA204","backend":"sim",'
                         '"state":"card"}\n')]:
    done = run(["--list-readers", *args], CARD)
    expect(f"--list-readers {' '.join(args)}", done.returncode == 0 and done.stdout == expected
           and done.stderr == "", f"status {done.returncode}, {done.stdout!r} {done.stderr!r}")
done = run(["-l", "-f", "csv", "--no-header"], "sim:0")
expect("--list-readers: an empty reader", done.stdout == "simulated reader,sim:0,sim,empty\n",
       done.stdout)

# --timeout counts on a monotonic clock from the start: never early.
for seconds in (0.3, 1):
    began = time.monotonic()
    done = run(["--wait", "--timeout", str(seconds)], "sim:0")
    took = time.monotonic() - began
    expect(f"--timeout {seconds} is not early", done.returncode == 1 and seconds <= took <
           seconds + 5, f"took {took:.3f} s, status {done.returncode}")

# --wait ended by a signal before a card: 128 + the signal, nothing printed;
# --watch ended so keeps 0.
for mode, sig, status in [("--wait", signal.SIGINT, 130), ("--wait", signal.SIGTERM, 143),
                          ("--watch", signal.SIGINT, 0), ("--watch", signal.SIGTERM, 0)]:
    waiting = subprocess.Popen([program, mode], env=dict(os.environ, PREADCARD_READER="sim:0"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    waiting.send_signal(sig)
    out, err = waiting.communicate(timeout=10)
    expect(f"{mode} ended by {sig.name}", waiting.returncode == status and out == "",
           f"status {waiting.returncode}, stdout {out!r}, stderr {err!r}")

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

# libnfc's own log lines: kept out unless the user asks for them, with
# LIBNFC_LOG_LEVEL or PREADCARD_DEBUG (a device that is not there makes
# libnfc say "Invalid serial port").
for what, settings, libnfc_says in [
        ("nothing asked: only preadcard-read's lines", {}, False),
        ("LIBNFC_LOG_LEVEL=1 set by the user is honoured", {"LIBNFC_LOG_LEVEL": "1"}, True),
        ("LIBNFC_LOG_LEVEL=0 set by the user is honoured", {"LIBNFC_LOG_LEVEL": "0"}, False),
        ("PREADCARD_DEBUG=1 lets libnfc's lines through", {"PREADCARD_DEBUG": "1"}, True)]:
    done = subprocess.run([program], env=dict(env, PREADCARD_READER=NO_DEVICE, **settings),
                          capture_output=True, text=True, timeout=60)
    said = "Invalid serial port" in done.stderr
    expect("libnfc's log: " + what, done.returncode == 4 and said == libnfc_says, done.stderr)

# Help, version, --reader and --wait with a card.
for flag in ("-h", "--help"):
    done = run([flag], CARD)
    expect(flag, done.returncode == 0 and all(option in done.stdout for option in (
        "--watch", "--wait", "--timeout", "--format", "--reader", "--no-header", "--version",
        "sim:uid:HEX", "--serve [ADDR:]PORT", "--format FORMAT")) and all(re.search(rf"^  {status} +\S", done.stdout, re.M) for status in (
            "0", "1", "2", "3", "4", "5", r"128\+N")), done.stdout)
    # CLI11's notes never run into the descriptions, and -h fits 80 columns.
    expect(flag + ": no notes, 80 columns", not re.search(r"Excludes|Needs|POSITIVE|:\{",
                                                          done.stdout) and
           max(map(len, done.stdout.splitlines())) <= 80, done.stdout)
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
# --watch whose pipe closes before any record: 5 as well, within a poll.
reader, writer = os.pipe()
os.close(reader)
piped = subprocess.run([program, "--watch"], stdout=writer, stderr=subprocess.PIPE, text=True,
                       env=dict(os.environ, PREADCARD_READER="sim:0"), timeout=30)
os.close(writer)
expect("--watch into a closed pipe before a record", piped.returncode == 5 and
       piped.stderr == "", f"{piped.returncode} {piped.stderr!r}")

# --watch against pcscd's virtual reader.
pcscd = Pcscd(pcsc_config)
card = None
try:
    card = VirtualCard(vcard, service=pcscd)
    time.sleep(1)  # pcscd's next look at the slot
    watch = subprocess.Popen([program, "--watch", "--format", "json"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PREADCARD_READER="pcsc"))
    time.sleep(2)  # some 13 polls with the card on the reader
    card.does("remove", "away")
    time.sleep(2)
    card.does("insert", "present")
    time.sleep(2.5)
    # Failed reads of the card that still lies there (6A 81 for a few
    # polls), then good ones again: no record of it a third time.
    card.does("sw 6A81", "ok")
    time.sleep(1)
    card.does("uid 04A21BC3", "ok")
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
    card.does("uid 04112233445566", "ok")
    time.sleep(1.5)  # some ten polls of the 7-byte card
    card.does("remove", "away")
    pcscd.stop()
    time.sleep(1)
    pcscd.start()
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

    # A door's two readers: a card on each, at once.
    card.does("uid 04A21BC3", "ok")
    card.does("insert", "present")
    second = VirtualCard(vcard, "11223344", slot=1, service=pcscd)
    time.sleep(1)
    BOTH = ["Virtual PCD 00 00", "Virtual PCD 00 01"]
    done = run(["-l", "-f", "csv", "--no-header"], "pcsc")
    expect("--list-readers: both readers, each with its card", done.stdout == "".join(
        f"{reader},pcsc:{reader},pcsc,card\n" for reader in BOTH), done.stdout + done.stderr)

    def watched(args, seconds=1.5, reader="pcsc"):
        watch = subprocess.Popen([program, "--watch", *args], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True,
                                 env=dict(os.environ, PREADCARD_READER=reader))
        time.sleep(seconds)
        watch.send_signal(signal.SIGTERM)
        return watch.communicate(timeout=10)

    out, err = watched(["-f", "json"])
    records = [json.loads(line) for line in out.splitlines()]
    expect("--watch: two cards on two readers, two JSON records naming each",
           [(r["reader"], r["forward_hex"], r["port"]) for r in records] ==
           [(BOTH[0], "C31BA204", 1), (BOTH[1], "44332211", 2)], out + err)
    out, err = watched(["-f", "csv"])
    rows = list(csv.DictReader(io.StringIO(out)))
    expect("--watch: two cards on two readers, two CSV rows naming each",
           [(r["reader"], r["forward_hex"]) for r in rows] ==
           [(BOTH[0], "C31BA204"), (BOTH[1], "44332211")], out + err)
    out, err = watched([])
    expect("--watch: two cards on two readers, two text records naming each",
           [line[19:] for line in out.splitlines() if line.startswith("reader:")] == BOTH,
           out + err)
    out, err = watched(["-f", "json"], reader="pcsc:Virtual PCD 00 01")
    expect("--watch --reader pcsc:NAME: that reader's card alone",
           [json.loads(line)["reader"] for line in out.splitlines()] == [BOTH[1]], out + err)
    done = run(["--wait", "-f", "json"], "pcsc:Virtual PCD 00 01")
    expect("--wait: the card of the reader named", done.returncode == 0 and
           json.loads(done.stdout)["forward_hex"] == "44332211", done.stdout + done.stderr)

    # Every event through the scenes a door sees: both cards, one lifted,
    # the other swapped for a card that is refused, the service gone.
    watch = subprocess.Popen([program, "--watch", "--events"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PREADCARD_READER="pcsc"))
    time.sleep(1.5)
    second.does("remove", "away")
    time.sleep(1)
    card.does("remove", "away")
    time.sleep(1)
    card.does("uid 04112233445566", "ok")
    card.does("insert", "present")
    time.sleep(1.5)
    pcscd.stop()
    time.sleep(1.5)
    pcscd.start()
    time.sleep(3)
    watch.send_signal(signal.SIGTERM)
    out, err = watch.communicate(timeout=10)
    try:
        events = [json.loads(line) for line in out.splitlines()]
        said = [(e["event"], e.get("reader"), e.get("uid"), e.get("reason")) for e in events]
        expect("--events: card, card, removed, removed, refused, service-lost, service-back "
               "in order", said[:7] == [
                   ("card", BOTH[0], "04 A2 1B C3", None),
                   ("card", BOTH[1], "11 22 33 44", None),
                   ("removed", BOTH[1], "11 22 33 44", None),
                   ("removed", BOTH[0], "04 A2 1B C3", None),
                   ("refused", BOTH[0], "04 11 22 33 44 55 66", 1),
                   ("service-lost", None, None, None),
                   ("service-back", None, None, None)] and
               all(TIME.fullmatch(e["time"]) for e in events) and
               events[4]["words"] == "a UID of 7 bytes (double size), not 4" and
               events[0]["forward_hex"] == "C31BA204", out + err)
    except (ValueError, KeyError) as error:
        failures.append(f"--events: {error}: {out!r}")
    second.stop()
finally:
    if card:
        card.stop()
    pcscd.stop()

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("preadcard-read: every format, every status, and --watch, as documented")
sys.exit(1 if failures else 0)
