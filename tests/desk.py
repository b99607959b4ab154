"""What the Python tests of preadcard-read share: free loopback ports,
waiting for a condition, and a desk of the tests' own: pcscd
(tests/devices/pcscd) with vcard's cards on its virtual readers.

A script imports it from its own folder, with sys.dont_write_bytecode set
first: nothing is written into the source tree."""
import queue
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

PCSCD = str(Path(__file__).resolve().parent / "devices" / "pcscd")
TAKEN_PORTS = set()


def free_port():
    """A port that was free a moment ago and that this test has not taken
    already: the kernel may hand out the same free port twice in a row."""
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in TAKEN_PORTS:
            TAKEN_PORTS.add(port)
            return port


def wait_until(condition, seconds=30):
    """Whether `condition()` came true within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class Pcscd:
    """pcscd of the tests' own, on the virtual readers that the folder
    `config` names; what it says goes to the file `log`, where given."""

    def __init__(self, config, log=None):
        self.config = config
        self.log = log
        self.process = None
        self.start()

    def start(self):
        errors = open(self.log, "a") if self.log else subprocess.DEVNULL
        self.process = subprocess.Popen([PCSCD, "--foreground", "--error", "--config",
                                         self.config], stdout=subprocess.DEVNULL, stderr=errors)
        if self.log:
            errors.close()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process = None

    def said(self):
        return Path(self.log).read_text() if self.log else ""


class VirtualCard:
    """vcard's card on a virtual reader's slot, told what to do on its
    standard input ("remove", "insert", "uid HEX", "sw XXXX"); it answers
    "ok", and "away" or "present" when pcscd has seen it go or come. It
    starts laid on the reader, and is ready once pcscd has seen it there."""

    def __init__(self, vcard, uid="04A21BC3", slot=None, service=None):
        self.service = service
        args = [vcard, "--uid", uid] + (["--slot", str(slot)] if slot is not None else [])
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("present")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def wait_for(self, wanted, seconds=30):
        """Until the card says `wanted`; a card that ends or says nothing
        more ends the test, with pcscd's words."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line == wanted:
                return
            if line is None:
                said = self.service.said() if self.service else ""
                self.stop()
                sys.exit(f"the virtual card did not say {wanted!r} within {seconds} s "
                         f"(pcscd not running, or another pcscd holding /run/pcscd?) {said}")

    def does(self, command, then):
        """Sends `command`, and waits for the line `then` ("ok", "away",
        "present")."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        self.wait_for(then)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            self.process.terminate()
            self.process.wait(timeout=10)
