#!/usr/bin/python3
"""preadcard-read --watch --type on an X server (XTest), typing into a
focused text field of another program (typing_target), as an operator's
access-control program would receive it:
  - each number form, then Enter (or Tab, or nothing), with the US layout
    and with the French AZERTY one (whose digits need Shift), each form as
    the record's CSV field shows it;
  - Shift held down by the user while it types changes nothing, and is not
    left down afterwards;
  - a card that stays types once; on pcscd's virtual reader, a card laid
    down, lifted and laid down again types twice, also when the layout was
    switched in between; a refused 7-byte card types nothing and is said
    on standard error as without --type;
  - without an X display it types nothing and says why (status 6), also on
    a Wayland desktop; bad --type values are usage errors.

    typing.py PREADCARD_READ TYPING_TARGET VCARD PCSC_CONFIG_DIR"""
import csv
import io
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from desk import Pcscd, VirtualCard, wait_until  # noqa: E402

program, target, vcard, pcsc_config = sys.argv[1:5]
CARD = "sim:C31BA204"
failures = []
work = tempfile.mkdtemp(prefix="zelvik-typing-")
typed_file = os.path.join(work, "typed.txt")


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


def layout(name):
    subprocess.run(["setxkbmap", name], check=True)


def keymap():
    """The X server's keymap as it stands, every key's symbols."""
    return subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True,
                          text=True, check=True).stdout


def typed():
    try:
        with open(typed_file, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


# The target, focused.
field = subprocess.Popen([target, typed_file, "-platform", "xcb"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
subprocess.run(["xdotool", "search", "--sync", "--name", "Zelvik typing target", "windowfocus",
                "--sync"], check=True, timeout=30, stdout=subprocess.DEVNULL)


def clear():
    """Empties the field (Ctrl+A, Delete) and waits until it is."""
    subprocess.run(["xdotool", "key", "ctrl+a", "Delete"], check=True)
    wait_until(lambda: typed() == "", 5)


def watch(args, reader, seconds=1.5, env=None):
    """preadcard-read --watch with ARGS for a while, then SIGTERM."""
    run = subprocess.Popen([program, "--watch", *args], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True,
                           env=dict(env or os.environ, PREADCARD_READER=reader))
    time.sleep(seconds)
    run.send_signal(signal.SIGTERM)
    out, err = run.communicate(timeout=10)
    return run.returncode, out, err


record = subprocess.run([program, "-f", "csv"], env=dict(os.environ, PREADCARD_READER=CARD),
                        capture_output=True, text=True, check=True)
fields = next(csv.DictReader(io.StringIO(record.stdout)))
FORMS = ["forward_decimal", "forward_hex", "reversed_decimal", "reversed_hex",
         "forward_wiegand_facility", "forward_wiegand_card", "reversed_wiegand_facility",
         "reversed_wiegand_card"]
try:
    # Every form with the US layout, and the hex and decimal ones with the
    # French one; each once, though the simulated card lies there all along.
    for name in ("us", "fr"):
        layout(name)
        for form in FORMS if name == "us" else FORMS[:4]:
            clear()
            status, out, err = watch(["--type", form, "--quiet"], CARD)
            expect(f"{name}: {form}", status == 0 and out == "" and
                   wait_until(lambda: typed() == fields[form] + "\n", 3),
                   f"typed {typed()!r}, expected {fields[form]!r}; status {status}, {err!r}")
    # The end key, and the record kept on standard output.
    layout("us")
    for end, after in (("tab", "\t"), ("none", ""), ("enter", "\n")):
        clear()
        status, out, err = watch(["--type", "reversed_hex", "--type-end", end, "-f", "csv",
                                  "--no-header", "--type-delay", "20"], CARD)
        expect(f"--type-end {end}", wait_until(lambda: typed() == "04A21BC3" + after, 3) and
               out.startswith("04 A2 1B C3,3273368068,"), f"typed {typed()!r}, printed {out!r}")
    # Shift held by the user while it types (on the US layout, where it
    # would turn 3 into #): digits all the same, and Shift not left down
    # (an "a" typed after is an "a").
    layout("us")
    clear()
    subprocess.run(["xdotool", "keydown", "Shift_L"], check=True)
    status, out, err = watch(["--type", "forward_decimal", "-q"], CARD)
    subprocess.run(["xdotool", "keyup", "Shift_L"], check=True)
    expect("Shift held: digits still digits",
           wait_until(lambda: typed() == "3273368068\n", 3), repr(typed()))
    subprocess.run(["xdotool", "type", "a"], check=True)
    expect("no key left down", wait_until(lambda: typed() == "3273368068\na", 3), repr(typed()))
    # Caps Lock on: the hex letters as they are.
    layout("us")
    clear()
    subprocess.run(["xdotool", "key", "Caps_Lock"], check=True)
    watch(["--type", "reversed_hex", "-q"], CARD)
    subprocess.run(["xdotool", "key", "Caps_Lock"], check=True)
    expect("Caps Lock on", wait_until(lambda: typed() == "04A21BC3\n", 3), repr(typed()))
    # A layout without the hex letters (Russian): each is typed through a
    # spare key lent for it, and every spare key is given back (the keymap
    # after is the one before).
    layout("ru")
    clear()
    before = keymap()
    watch(["--type", "reversed_hex", "-q"], CARD)
    expect("ru: the hex letters through spare keys", wait_until(lambda: typed() == "04A21BC3\n", 3),
           repr(typed()))
    expect("ru: every spare key given back", keymap() == before, "the keymap changed")
    layout("us")

    # No display, and a Wayland desktop without one: said, status 6.
    for what, env in (("no display", {"DISPLAY": ""}),
                      ("Wayland only", {"DISPLAY": "", "WAYLAND_DISPLAY": "wayland-0"})):
        done = subprocess.run([program, "--watch", "--type", "forward_hex"],
                              env=dict(os.environ, PREADCARD_READER=CARD, **env),
                              capture_output=True, text=True, timeout=30)
        expect(f"--type with {what}", done.returncode == 6 and done.stdout == "" and
               "nothing can be typed" in done.stderr and
               ("Wayland" in done.stderr) == ("WAYLAND_DISPLAY" in env), done.stderr)
    for args, said in ((["--type", "forward_hex"], "--type requires --watch"),
                       (["--watch", "--type", "uid"], "uid not in"),
                       (["--watch", "--type", "forward_hex", "--type-end", "space"], "space"),
                       (["--watch", "--type", "forward_hex", "--type-delay", "-1"], "MS is a"),
                       (["--watch", "--type", "forward_hex", "--type-delay", "1.5"], "MS is a"),
                       (["--watch", "--type", "forward_hex", "--type-delay", "1001"], "MS is a"),
                       (["--watch", "--type", "forward_hex", "--type-delay", "1000.5"],
                        "MS is a"),
                       (["--watch", "--type-end", "tab"], "--type-end requires --type")):
        done = subprocess.run([program, *args], env=dict(os.environ, PREADCARD_READER=CARD),
                              capture_output=True, text=True, timeout=30)
        expect(" ".join(args), done.returncode == 2 and said in done.stderr, done.stderr)

    # pcscd's virtual reader: laid down, lifted, laid down again (the
    # layout switched meanwhile), and a refused card.
    pcscd = Pcscd(pcsc_config, os.path.join(work, "pcscd.log"))
    card = None
    try:
        card = VirtualCard(vcard, service=pcscd)
        time.sleep(1)
        layout("us")
        clear()
        run = subprocess.Popen([program, "--watch", "--type", "reversed_hex", "-q"],
                               stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, PREADCARD_READER="pcsc"))
        expect("vpcd: the card typed", wait_until(lambda: typed() == "04A21BC3\n", 10),
               repr(typed()))
        time.sleep(1)  # lying there: not typed again
        card.does("remove", "away")
        time.sleep(1)
        layout("fr")
        card.does("insert", "present")
        expect("vpcd: laid down again, typed again under AZERTY",
               wait_until(lambda: typed() == "04A21BC3\n04A21BC3\n", 10), repr(typed()))
        card.does("remove", "away")
        card.does("uid 04112233445566", "ok")
        card.does("insert", "present")
        time.sleep(2)
        run.send_signal(signal.SIGTERM)
        _, err = run.communicate(timeout=10)
        expect("vpcd: a refused card types nothing", typed() == "04A21BC3\n04A21BC3\n",
               repr(typed()))
        expect("vpcd: the refused card said", "not read: a UID of 7 bytes" in err, err)
    finally:
        if card:
            card.stop()
        pcscd.stop()
finally:
    subprocess.run(["setxkbmap", "us"])
    field.terminate()
    field.wait()

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("preadcard-read --type typed every form, once per card, in both layouts")
sys.exit(1 if failures else 0)
