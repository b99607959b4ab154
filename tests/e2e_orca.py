#!/usr/bin/python3
"""What Orca says while a blind operator uses Zelvik with the keyboard only:
each status message once and whole when a command writes it, with the focus
staying on the button pressed, and each number field's label and number
when Tab reaches it. Three runs of the program: a card (open, read, the
fields, close, a read after close), no card, and a setting that names no
reader.

Orca writes its debug log through a pseudo-terminal, which makes Python
flush it line by line (to a file it writes in 8 KB blocks).

    e2e_orca.py ZELVIK"""
import os
import re
import subprocess
import sys
import threading
import time
import tty

zelvik = sys.argv[1]
failures = []
# Orca logs "SPEECH OUTPUT: 'text' {voice}", and for say all without the
# voice.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: ?\{.*\})?\s*$")
lines = []
lock = threading.Lock()


def read_log(master):
    pending = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        pending += data
        *complete, pending = pending.split(b"\n")
        with lock:
            lines.extend(line.decode("utf-8", "replace") for line in complete)


def spoken():
    """Everything Orca has said so far, in order. The role's name is Orca's:
    Orca 43 says "push button", Orca 47 and later "button"; both read here as
    "button"."""
    with lock:
        return [m.group(1).strip().replace("push button", "button")
                for line in lines for m in [SPEECH.search(line)] if m]


def said(utterances, text):
    return sum(1 for u in utterances if u.rstrip(".") == text or u == text)


def wait_for(text, start, timeout=8.0):
    end = time.time() + timeout
    while time.time() < end:
        if any(text in u for u in spoken()[start:]):
            return True
        time.sleep(0.1)
    return False


def key(name, expect=(), contains=()):
    """Presses a key; Orca must then say each of `expect` exactly once, whole,
    and something containing each of `contains`."""
    start = len(spoken())
    subprocess.run(["xdotool", "key", name], check=True)
    for text in list(expect) + list(contains):
        if not wait_for(text, start):
            failures.append(f"{name}: Orca never said {text!r}")
    time.sleep(0.6)  # long enough for a second saying to arrive
    now = spoken()[start:]
    for text in expect:
        count = said(now, text)
        if count != 1:
            failures.append(f"{name}: Orca said {text!r} {count} times: {now}")
    return now


# The four fields' numbers in the run with a card.
NUMBERS = ["2712847316", "A1B2C3D4", "3569595041", "D4C3B2A1"]
DIGIT_RUN = re.compile(r"[0-9A-F]{3,}")


def cut_numbers(utterances):
    """Digit runs that are a field's number cut short: the worst thing the
    tool can say is two different numbers for one field."""
    return [(u, run) for u in utterances for run in DIGIT_RUN.findall(u)
            for number in NUMBERS if run != number and number.startswith(run)]


def run(reader, steps):
    env = dict(os.environ, PREADCARD_READER=reader, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    start = len(spoken())
    app = subprocess.Popen([zelvik], env=env, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid),
                        "--name", "Zelvik@Tarvek", "windowfocus", "--sync"], check=True,
                       timeout=20, stdout=subprocess.DEVNULL)
        if not wait_for("打开端口 button", start):
            failures.append(f"{reader}: Orca never presented the window")
            return
        steps()
    finally:
        app.terminate()
        app.wait()


def with_card():
    key("space", expect=["端口打开成功: 1"])
    key("Tab", contains=["关闭端口 button"])
    key("Tab", contains=["读取卡号 button"])
    key("space", expect=["读取卡号成功"])
    labels = ["10进制(ABA正码)", "16进制(曼彻斯特正码)", "10进制(ABA反码)", "16进制(曼彻斯特反码)"]
    for label, number in zip(labels, NUMBERS):
        key("Tab", contains=[label, number])
        # Orca's say all (the keypad's plus) reads from the caret on, which
        # Tab leaves at the end: from the field's start, the whole number.
        key("Home")
        key("KP_Add", contains=[number])
    key("Tab", contains=["打开端口 button"])
    key("Tab", contains=["关闭端口 button"])
    key("space", expect=["端口关闭成功"])
    key("Tab", contains=["读取卡号 button"])
    key("space", expect=["读取卡号失败"])
    # The focus stayed on the button: Shift+Tab goes back to the one before.
    key("shift+Tab", contains=["关闭端口 button"])


def no_card():
    key("space", expect=["端口打开成功: 1"])
    key("Tab", contains=["关闭端口 button"])
    key("Tab", contains=["读取卡号 button"])
    key("space", expect=["未放置卡片"])


def no_reader():
    key("space", expect=["端口打开失败: -5"])
    key("Tab", contains=["关闭端口 button"])
    key("space", expect=["端口关闭失败"])


master, slave = os.openpty()
tty.setraw(slave)
orca = subprocess.Popen(["orca", "--debug-file=" + os.ttyname(slave)], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
threading.Thread(target=read_log, args=(master,), daemon=True).start()
try:
    if not wait_for("Screen reader on", 0, timeout=30):
        failures.append("Orca did not start")
    else:
        run("sim:A1B2C3D4", with_card)
        run("sim:0", no_card)
        run("tape:1", no_reader)
finally:
    orca.terminate()
    try:
        orca.wait(timeout=10)
    except subprocess.TimeoutExpired:
        orca.kill()

for utterance, run in cut_numbers(spoken()):
    failures.append(f"Orca said {run!r}, a field's number cut short, in {utterance!r}")
for failure in failures:
    print("FAIL:", failure)
print("Orca said:")
for utterance in spoken():
    print("  " + utterance)
print(f"e2e_orca: {len(failures)} failures")
sys.exit(1 if failures else 0)
