#!/usr/bin/python3
"""preadcard-read's roads to the site against Debian's mosquitto, started
here on loopback (in a network namespace of its own where one can be had),
and a web server of this test's own:

- the events and their ids, the retained status and the last will (kill -9);
- the broker stopped, cards laid and lifted, preadcard-read killed with -9
  and started again, the broker started: every event arrives, in order;
- a full spool: the oldest dropped, said once, and one "dropped" event;
- TLS: a good certificate, a wrong CA, a wrong name, an expired one;
- a good and a wrong password; the README's ACL, each desk its own topics;
- --post refused twice and then taken, signed; --post and --publish at once;
- the refused options, and a spool that cannot be used;
- every option from a --config file;
- Home Assistant's discovery and the tags of live cards;
- the network cut silently under a connected desk, and --serve beside it.

    publish.py PREADCARD_READ VCARD PCSC_CONFIG_DIR"""
import hashlib
import hmac
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True
from desk import Pcscd, VirtualCard, free_port, wait_until  # noqa: E402

program, vcard, pcsc_config = (os.path.abspath(arg) for arg in sys.argv[1:4])
HERE = Path(__file__).resolve().parent
README = (HERE.parent / "README.md").read_text()
SIM = "sim:C31BA204"
failures = []


def expect(what, condition, detail=""):
    if os.environ.get("ZELVIK_VERBOSE"):
        print(f"{time.monotonic():.1f} {'ok' if condition else 'FAILED'}: {what}", flush=True)
    if not condition:
        failures.append(f"{what}: {detail}")


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(77)


for tool in ("mosquitto", "mosquitto_sub", "mosquitto_passwd", "openssl", "faketime"):
    if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
        skip(f"{tool} is not installed (scripts/setup test installs it)")

# A network namespace of our own, where the machine lets root make one: the
# brokers' ports are then ours alone. Elsewhere they are free ports of the
# machine's loopback.
if os.geteuid() == 0 and os.environ.get("ZELVIK_NETNS") is None and shutil.which("unshare"):
    if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode == 0:
        os.environ["ZELVIK_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable, __file__, *sys.argv[1:]])
if os.environ.get("ZELVIK_NETNS") == "1":
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

SCRATCH = Path(tempfile.mkdtemp(prefix="publish-"))
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"


class Broker:
    """A mosquitto of the test's own: `listeners` are lines of its
    configuration after each `listener PORT 127.0.0.1`."""

    def __init__(self, name, listeners, extra=""):
        self.dir = SCRATCH / name
        self.dir.mkdir()
        self.ports = {key: free_port() for key in listeners}
        lines = [f"persistence true\npersistence_location {self.dir}/\n{extra}"]
        if os.geteuid() == 0:
            lines.append("user root")  # the scratch files are root's
        for key, settings in listeners.items():
            lines.append(f"listener {self.ports[key]} 127.0.0.1\n{settings}")
        (self.dir / "mosquitto.conf").write_text("\n".join(lines) + "\n")
        self.process = None

    def start(self):
        self.log = open(self.dir / "log", "a")
        self.process = subprocess.Popen([MOSQUITTO, "-c", str(self.dir / "mosquitto.conf")],
                                        stdout=self.log, stderr=subprocess.STDOUT)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", next(iter(self.ports.values())))) == 0
        if not wait_until(listening, 20):
            sys.exit(f"mosquitto did not start: {(self.dir / 'log').read_text()}")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        self.process = None


class Subscriber:
    """mosquitto_sub on every topic, with a session that the broker keeps
    (QoS 1, clean session off): what was published while it was away comes
    when it is back."""

    def __init__(self, port, name, topic="#", args=()):
        self.lines = []
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-v", "-q", "1",
             "-c", "-i", name, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def events(self, desk):
        return [json.loads(line.split(" ", 1)[1]) for line in list(self.lines)
                if line.startswith(f"site/{desk}/events ")]

    def has(self, line):
        return line in self.lines

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Link:
    """A network between preadcard-read and the broker that can be cut:
    a TCP relay that, while cut, passes nothing either way and answers no
    new connection, as a dead switch does (no reset, no FIN: only
    silence), and passes all again once restored."""

    def __init__(self, target):
        self.target = target
        self.cut = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            if self.cut.is_set():
                continue  # left unanswered: the connect never completes for the client
            upstream = socket.create_connection(("127.0.0.1", self.target))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self.pipe, args=(a, b), daemon=True).start()

    def pipe(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                while self.cut.is_set():
                    time.sleep(0.05)  # held, never passed on
                sink.sendall(data)
        except OSError:
            pass


def reader(args, reader_setting=SIM, watch=("--watch", "-q")):
    """preadcard-read --watch -q ARGS; its standard error goes to a file,
    which said() reads while it runs."""
    err = tempfile.NamedTemporaryFile("w+", dir=SCRATCH, suffix=".err", delete=False)
    process = subprocess.Popen([program, *watch, *args], stdout=subprocess.PIPE,
                               stderr=err, text=True,
                               env=dict(os.environ, PREADCARD_READER=reader_setting))
    process.err_path = err.name
    return process


def said(process):
    return Path(process.err_path).read_text()


def ended(process, sig=signal.SIGTERM):
    process.send_signal(sig)
    out, _ = process.communicate(timeout=30)
    return process.returncode, out, said(process)


def spooled(spool):
    return sorted(p.name for p in Path(spool).glob("*.json"))


def placed(desk, road="mqtt"):
    """The last id that the road delivered from the desk's spool."""
    place = SCRATCH / desk / f"{road}.place"
    return str(int(place.read_text())) if place.exists() else None


def shape(events):
    """The events as (id, event) in the order of their first arrival."""
    seen, order = set(), []
    for event in events:
        if event["id"] not in seen:
            seen.add(event["id"])
            order.append((event["id"], event["event"]))
    return order


def publish(port, desk, spool, *more, scheme="mqtt", host="127.0.0.1"):
    return ["--publish", f"{scheme}://{host}:{port}/site", "--desk", desk, "--spool",
            str(SCRATCH / spool), *more]


# The certificates: a CA, the broker's (its name localhost and 127.0.0.1),
# one for another name, one that expired in 2020, and a CA that signed none.
def openssl(*args, faked=None):
    command = ["openssl", *args]
    if faked:
        command = ["faketime", faked, *command]
    subprocess.run(command, cwd=SCRATCH, check=True, capture_output=True)


openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "3650", "-subj", "/CN=Zelvik test CA")
openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other-ca.key", "-out",
        "other-ca.pem", "-days", "3650", "-subj", "/CN=Another CA")
for name, names, faked in (("good", "DNS:localhost,IP:127.0.0.1", None),
                           ("wrong-name", "DNS:other.example", None),
                           ("expired", "DNS:localhost,IP:127.0.0.1", "2020-01-01 12:00:00")):
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
            f"{name}.csr", "-subj", "/CN=broker")
    (SCRATCH / f"{name}.ext").write_text(f"subjectAltName={names}\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "30", "-extfile", f"{name}.ext",
            faked=faked)


def tls(name):
    return (f"cafile {SCRATCH}/ca.pem\ncertfile {SCRATCH}/{name}.pem\n"
            f"keyfile {SCRATCH}/{name}.key\nallow_anonymous true")


broker = Broker("broker", {"plain": "allow_anonymous true", "good": tls("good"),
                           "wrong-name": tls("wrong-name"), "expired": tls("expired")})
PORT = broker.ports["plain"]
pcscd = card = None
subscriber = None
try:
    # The options refused at once: status 2 and one line.
    (SCRATCH / "password").write_text("pa55-w0rd\n")
    (SCRATCH / "password").chmod(0o600)
    (SCRATCH / "everyones").write_text("pa55-w0rd\n")
    (SCRATCH / "everyones").chmod(0o644)
    (SCRATCH / "not-a-folder").write_text("")
    for args in (
        ["--publish", "mqtt://127.0.0.1/site"],  # with no --watch
        ["--watch", "--publish", "http://127.0.0.1/site"],
        ["--watch", "--publish", "mqtt:///site"],
        ["--watch", "--publish", "mqtt://127.0.0.1:0/site"],
        ["--watch", "--publish", "mqtt://127.0.0.1:65536/site"],
        ["--watch", "--publish", "mqtt://127.0.0.1"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site/+"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site/#"],
        ["--watch", "--publish", "mqtt://desk:secret@127.0.0.1/site"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--desk", "a/b"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--desk", "a+"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--desk", "#"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-password-file",
         str(SCRATCH / "password")],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-user", "u",
         "--mqtt-password-file", str(SCRATCH / "missing")],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-ca", str(SCRATCH / "ca.pem")],
        ["--watch", "--publish", "mqtts://127.0.0.1/site", "--mqtt-ca", str(SCRATCH / "missing")],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--spool-max", "0"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--spool-max", "2.5"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-version", "3"],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-version", "5.0"],
        ["--watch", "--post", "ftp://127.0.0.1/hook"],
        ["--watch", "--post", "http://user:pw@127.0.0.1/hook"],
        ["--post", "http://127.0.0.1/hook"],
        ["--watch", "--post", "http://127.0.0.1/hook", "--post-secret-file",
         str(SCRATCH / "missing")],
        ["--watch", "--post", "http://127.0.0.1/hook", "--post-secret-file",
         str(SCRATCH / "everyones")],
        ["--watch", "--post", "http://127.0.0.1/hook", "--post-secret-file", str(SCRATCH)],
        ["--watch", "--publish", "mqtt://127.0.0.1/site", "--mqtt-user", "u",
         "--mqtt-password-file", str(SCRATCH / "everyones")],
    ):
        # A spool of the test's own, should an option get through.
        args = [*args, "--spool", str(SCRATCH / "refused")]
        done = subprocess.run([program, *args], capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, PREADCARD_READER=SIM))
        lines = done.stderr.splitlines()
        # One line, and CLI11's pointer to --help after its own errors.
        hint = lines[1:] in ([], ["Run preadcard-read --help for the options."])
        expect(f"{args}: status 2 and one line", done.returncode == 2 and hint and
               lines[0].startswith("preadcard-read: ") and done.stdout == "",
               f"{done.returncode} {done.stderr!r}")
        expect(f"{args}: the password never said", "pa55" not in done.stderr, done.stderr)
    # A spool that cannot be used: status 7.
    for why, spool in (("a file", "not-a-folder"), ("held", "held")):
        holder = reader(publish(PORT, "held", "held")) if why == "held" else None
        if holder:
            wait_until(lambda: (SCRATCH / "held" / "lock").exists())
            time.sleep(0.5)
        done = subprocess.run([program, "--watch", *publish(PORT, "d", spool)],
                              capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, PREADCARD_READER=SIM))
        expect(f"a spool that is {why}: status 7, said", done.returncode == 7 and
               "the spool cannot be used" in done.stderr, f"{done.returncode} {done.stderr!r}")
        if holder:
            ended(holder)

    broker.start()
    subscriber = Subscriber(PORT, "tester")
    time.sleep(0.5)

    # Events and ids, the status and the will, against pcscd's virtual reader.
    pcscd = Pcscd(pcsc_config, SCRATCH / "pcscd.log")
    card = VirtualCard(vcard, service=pcscd)
    time.sleep(1)  # pcscd's next look at the slot
    door = publish(PORT, "door-1", "door-1")
    watch = reader(door, "pcsc")
    expect("status online once connected",
           wait_until(lambda: subscriber.has("site/door-1/status online")), subscriber.lines)
    wait_until(lambda: len(subscriber.events("door-1")) >= 1)
    card.does("remove", "away")
    wait_until(lambda: len(subscriber.events("door-1")) >= 2)
    time.sleep(0.5)  # the card away a moment: a card laid again, not one flicker
    card.does("insert", "present")
    wait_until(lambda: len(subscriber.events("door-1")) >= 3)
    events = subscriber.events("door-1")
    expect("each event once, with its id one more than the one before, and the desk",
           shape(events) == [(1, "card"), (2, "removed"), (3, "card")] and
           all(e["desk"] == "door-1" for e in events) and events[0]["reversed_hex"] == "04A21BC3",
           events)
    expect("each event the broker has left the spool",
           wait_until(lambda: spooled(SCRATCH / "door-1") == []), spooled(SCRATCH / "door-1"))
    def statuses():
        return [line for line in subscriber.lines if line.startswith("site/door-1/status ")]

    def retained():
        """The status as a subscriber that comes later reads it: QoS,
        retained flag and payload."""
        got = subprocess.run(["mosquitto_sub", "-p", str(PORT), "-t", "site/door-1/status",
                              "-q", "1", "-C", "1", "-W", "5", "-F", "%q %r %p"],
                             capture_output=True, text=True)
        return got.stdout.strip()

    expect("online, retained at QoS 1, for a subscriber that comes later",
           retained() == "1 1 online", retained())
    status, _, err = ended(watch, signal.SIGKILL)
    expect("kill -9: the broker tells the last will, offline",
           wait_until(lambda: statuses()[-1:] == ["site/door-1/status offline"]), statuses())
    expect("the last will retained at QoS 1, for a subscriber that comes later",
           retained() == "1 1 offline", retained())
    watch = reader(door, "pcsc")
    # The card lay there at the start again: a card event of its own (4).
    wait_until(lambda: statuses()[-1:] == ["site/door-1/status online"] and
               len(subscriber.events("door-1")) >= 4)
    status, _, err = ended(watch)
    expect("a clean end: status 0, and offline said",
           status == 0 and wait_until(
               lambda: statuses()[-1:] == ["site/door-1/status offline"]),
           f"{status} {err!r} {statuses()}")
    expect("a clean end's offline retained, for a subscriber that comes later",
           retained() == "1 1 offline", retained())

    # The broker away: cards laid and lifted, preadcard-read killed with -9
    # and started again, then the broker back: every event, in order.
    subscriber.stop()
    broker.stop()
    def spooled_then(count):
        return wait_until(lambda: len(spooled(SCRATCH / "door-1")) == count)

    watch = reader(door, "pcsc")
    spooled_then(1)
    card.does("remove", "away")
    spooled_then(2)
    card.does("insert", "present")
    expect("while the broker is away, the events are spooled", spooled_then(3),
           spooled(SCRATCH / "door-1"))
    ended(watch, signal.SIGKILL)
    watch = reader(door, "pcsc")
    spooled_then(4)
    card.does("remove", "away")
    spooled_then(5)
    # What the spool holds when the broker comes back (which events a
    # restart after kill -9 sees is pcscd's to say): all of it must arrive.
    kept = sorted((event["id"], event["event"]) for event in
                  (json.loads(f.read_text()) for f in (SCRATCH / "door-1").glob("*.json")))
    broker.start()
    subscriber = Subscriber(PORT, "tester")
    expect("once the broker is back, every event arrives, in order",
           len(kept) >= 4 and [k[0] for k in kept] == list(range(5, 5 + len(kept))) and
           wait_until(lambda: shape(subscriber.events("door-1"))[-len(kept):] == kept, 90),
           f"{kept} {shape(subscriber.events('door-1'))}")
    status, _, err = ended(watch)
    lines = [line for line in err.splitlines() if "broker" in line]
    expect("the broker's absence said once, and its return once", len(lines) == 2 and
           "is away (Connection refused)" in lines[0] and lines[1].endswith("is back"), err)
    # Two desks of one name (a copied configuration): each keeps its own
    # session, neither knocks the other off.
    twins = [reader(publish(PORT, "door-13", f"door-13-{n}")) for n in (1, 2)]
    expect("two desks of one name: both connected",
           wait_until(lambda: all(placed(f"door-13-{n}") == "1" for n in (1, 2))), "")
    time.sleep(4)  # long enough for a few takeovers, were the client ids one
    ended_twins = [ended(twin) for twin in twins]
    log = (broker.dir / "log").read_text()
    expect("two desks of one name: no session taken over, nothing said",
           "already connected" not in log and all(err == "" for _, _, err in ended_twins),
           f"{[e for _, _, e in ended_twins]} {log[-2000:]}")
    # The broker restarted under a connected desk: one line for the
    # outage (the connection lost, then refused), one for its return.
    watch = reader(publish(PORT, "door-12", "door-12"))
    wait_until(lambda: placed("door-12") == "1")
    subscriber.stop()
    broker.stop()
    wait_until(lambda: "is away" in said(watch))
    time.sleep(2)  # a try or two more while it is away
    broker.start()
    subscriber = Subscriber(PORT, "tester")
    expect("a broker's restart: back",
           wait_until(lambda: said(watch).endswith("/site is back\n"), 60), said(watch))
    status, _, err = ended(watch)
    lines = err.splitlines()
    expect("a broker's restart: said once, and its return once", len(lines) == 2 and
           "is away (Connection refused)" in lines[0] and lines[1].endswith("is back"), err)
    # The network cut under a connected desk (silence, no reset): the
    # events laid meanwhile wait in the spool, the keep-alive finds the
    # link dead, and once the network is back every event arrives, in
    # order. With --serve too: one watch feeds both.
    link = Link(PORT)
    bridge_port = free_port()
    watch = reader(publish(link.port, "door-11", "door-11", "--serve", str(bridge_port)), "pcsc")
    wait_until(lambda: subscriber.has("site/door-11/status online"))
    card.does("insert", "present")  # lifted at the end of the outage above
    wait_until(lambda: placed("door-11") == "1")
    link.cut.set()
    card.does("remove", "away")
    wait_until(lambda: len(spooled(SCRATCH / "door-11")) == 1)
    time.sleep(0.5)
    card.does("insert", "present")
    wait_until(lambda: len(spooled(SCRATCH / "door-11")) == 2)
    # Cut until the desk finds it out (its keep-alive goes unanswered).
    expect("a network cut is found out", wait_until(lambda: "is away" in said(watch), 120),
           said(watch))
    link.cut.clear()
    expect("a network cut: the events wait, and arrive in order once it is back",
           wait_until(lambda: placed("door-11") == "3", 150) and
           shape(subscriber.events("door-11")) == [(1, "card"), (2, "removed"), (3, "card")],
           f"{shape(subscriber.events('door-11'))} {said(watch)}")
    with socket.create_connection(("127.0.0.1", bridge_port), timeout=10) as s:
        s.sendall(f"GET /card?timeout=5 HTTP/1.1\r\nHost: 127.0.0.1:{bridge_port}\r\n"
                  "Connection: close\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    expect("--serve beside --publish: the same watch's card on the bridge",
           answer.startswith(b"HTTP/1.1 200") and b'"reversed_hex":"04A21BC3"' in answer,
           answer[:200])
    ended(watch)
    card.does("remove", "away")
    card.stop()
    card = None
    pcscd.stop()
    pcscd = None

    # A full spool: the oldest go, said once; then one "dropped" event first.
    away = free_port()
    full = publish(away, "door-2", "door-2", "--spool-max", "3")
    errs = []
    for run in range(5):
        watch = reader(full)
        wait_until(lambda: spooled(SCRATCH / "door-2")[-1:] == [f"{run + 1:020}.json"] and
                   "is away" in said(watch))
        errs.append(ended(watch)[2])
    expect("a full spool keeps the newest", spooled(SCRATCH / "door-2") == [
        f"{n:020}.json" for n in (3, 4, 5)], spooled(SCRATCH / "door-2"))
    expect("a full spool is said when the dropping starts",
           "is full (3 events)" in errs[3] and "is full" not in errs[2], errs)
    watch = reader(publish(PORT, "door-2", "door-2"))  # room for one more now
    wait_until(lambda: len(subscriber.events("door-2")) >= 5)
    ended(watch)
    events = subscriber.events("door-2")
    expect("then a dropped event with the first lost id, and the events kept",
           shape(events) == [(1, "dropped"), (3, "card"), (4, "card"), (5, "card"), (6, "card")]
           and events[0]["count"] == 2 and events[0]["desk"] == "door-2", events)

    # TLS: the broker's certificate and its name are always checked.
    for name, ca, words in (("good", "ca.pem", None),
                           ("good", "other-ca.pem", "certificate: self-signed certificate"),
                           ("wrong-name", "ca.pem", "certificate: hostname mismatch"),
                           ("expired", "ca.pem", "certificate: certificate has expired")):
        desk = f"tls-{name}-{ca[:5]}"
        watch = reader(publish(broker.ports[name], desk, desk, "--mqtt-ca", str(SCRATCH / ca),
                               scheme="mqtts", host="localhost"))
        if words is None:
            arrived = wait_until(lambda: len(subscriber.events(desk)) == 1)
            status, _, err = ended(watch)
            expect("TLS with a good certificate: the event arrives", arrived and err == "",
                   f"{subscriber.lines[-3:]} {err!r}")
        else:
            wait_until(lambda: words in said(watch))
            status, _, err = ended(watch)
            expect(f"TLS, {words}: nothing sent, and why said once",
                   subscriber.events(desk) == [] and err.count(words) == 1 and
                   len(spooled(SCRATCH / desk)) == 1, f"{err!r}")

    # A password: the right one is let in, a wrong one is told.
    passwords = SCRATCH / "passwords"
    passwords.write_text("")
    subprocess.run(["mosquitto_passwd", "-b", str(passwords), "door-3", "pa55-w0rd"], check=True)
    passwords.chmod(0o644)
    locked = Broker("locked", {"auth": f"allow_anonymous false\npassword_file {passwords}"})
    locked.start()
    (SCRATCH / "wrong").write_text("guess\n")
    (SCRATCH / "wrong").chmod(0o600)
    watcher = Subscriber(locked.ports["auth"], "auditor", args=["-u", "door-3", "-P", "pa55-w0rd"])
    for password, good in (("password", True), ("wrong", False)):
        desk = f"door-3-{password}"
        watch = reader(publish(locked.ports["auth"], desk, desk, "--mqtt-user", "door-3",
                               "--mqtt-password-file", str(SCRATCH / password)))
        wait_until(lambda: len(watcher.events(desk)) == 1 or "is away" in said(watch))
        status, _, err = ended(watch)
        arrived = len(watcher.events(desk)) == 1
        if good:
            expect("the right password: the event arrives", arrived and err == "", err)
        else:
            expect("a wrong password: not authorized, said once, nothing sent",
                   not arrived and err.count("not authorized") == 1 and "guess" not in err, err)
    watcher.stop()
    locked.stop()

    # The README's ACL: each desk writes its own topics alone, the central
    # system reads them all.
    acl = re.search(r"sudo tee /etc/mosquitto/acl <<'ACL'\n(.*?)\nACL\n", README, re.S)
    expect("the README has a Mosquitto ACL", acl, "")
    (SCRATCH / "acl").write_text(acl.group(1) + "\n" if acl else "")
    for user in ("door-8", "doors-central"):
        subprocess.run(["mosquitto_passwd", "-b", str(passwords), user, "pa55-w0rd"], check=True)
    guarded = Broker("guarded", {"acl": f"allow_anonymous false\npassword_file {passwords}\n"
                                        f"acl_file {SCRATCH}/acl"})
    guarded.start()
    central = Subscriber(guarded.ports["acl"], "doors-central", topic="site/+/events",
                         args=["-u", "doors-central", "-P", "pa55-w0rd"])
    time.sleep(0.5)
    login = ["--mqtt-user", "door-8", "--mqtt-password-file", str(SCRATCH / "password")]
    # Another desk's topics: MQTT 5's PUBACK says no, the event stays, said
    # once in words; then its own.
    watch = reader(publish(guarded.ports["acl"], "door-9", "door-9", *login))
    refused = "the broker refused site/door-9/events: not authorized"
    expect("a publish that the ACL denies is said in words",
           wait_until(lambda: refused in said(watch)), said(watch))
    time.sleep(3)  # the backoff's next try or two
    ended(watch)
    expect("a denied event stays in the spool, said once",
           placed("door-9") == "0" and len(spooled(SCRATCH / "door-9")) == 1 and
           said(watch).count(refused) == 1 and
           not any(line.endswith("/site is back") for line in said(watch).splitlines()),
           f"{placed('door-9')} {spooled(SCRATCH / 'door-9')} {said(watch)}")
    watch = reader(publish(guarded.ports["acl"], "door-8", "door-8", *login))
    wait_until(lambda: placed("door-8") == "1")  # the broker acknowledged it
    ended(watch)
    # MQTT 3.1.1: the broker acknowledges what it denies, as the README says.
    watch = reader(publish(guarded.ports["acl"], "door-10", "door-10", *login,
                           "--mqtt-version", "3.1.1"))
    expect("--mqtt-version 3.1.1: a denied publish cannot be seen (the README says so)",
           wait_until(lambda: placed("door-10") == "1"), said(watch))
    ended(watch)
    expect("the README's ACL: a desk's own events reach the central system, and none in "
           "another desk's name", len(central.events("door-8")) == 1 and
           central.events("door-9") == [] and central.events("door-10") == [], central.lines)
    central.stop()
    guarded.stop()

    # Home Assistant: the tag scanner's discovery, retained, and each live
    # card a scanned tag with its UID.
    watch = reader(publish(PORT, "door-4", "door-4", "--ha-discovery"))
    arrived = wait_until(lambda: any(line.startswith("site/door-4/tag ")
                                     for line in subscriber.lines))
    ended(watch)
    configs = [json.loads(line.split(" ", 1)[1]) for line in subscriber.lines
               if line.startswith("homeassistant/tag/zelvik_door-4/config ")]
    expect("--ha-discovery: a tag scanner whose tag is the card's UID", arrived and configs and
           configs[0]["topic"] == "site/door-4/tag" and
           configs[0]["value_template"] == "{{ value_json.uid }}" and
           "site/door-4/tag {\"uid\":\"04A21BC3\"}" in subscriber.lines, subscriber.lines[-5:])
    retained = subprocess.run(["mosquitto_sub", "-p", str(PORT), "-t",
                               "homeassistant/tag/zelvik_door-4/config", "-C", "1", "-W", "5"],
                              capture_output=True, text=True)
    expect("--ha-discovery's config is retained", retained.stdout.startswith("{"),
           retained.stdout + retained.stderr)

    # A broker that closes each connection as soon as it has accepted it
    # (as RabbitMQ's MQTT plugin answers a denied publish): the backoff
    # grows all the same, said once, never "back".
    closer = socket.socket()
    closer.bind(("127.0.0.1", 0))
    closer.listen(16)
    accepted = []

    def close_each():
        while True:
            try:
                client, _ = closer.accept()
            except OSError:
                return
            accepted.append(time.monotonic())
            client.recv(4096)  # CONNECT
            client.sendall(bytes([0x20, 3, 0, 0, 0]))  # CONNACK: accepted (MQTT 5)
            client.close()
    threading.Thread(target=close_each, daemon=True).start()
    watch = reader(publish(closer.getsockname()[1], "door-15", "door-15"))
    time.sleep(8)
    ended(watch)
    closer.close()
    expect("a broker that closes at once: tried again with a growing wait, not each second",
           2 <= len(accepted) <= 5, [round(b - a, 1) for a, b in zip(accepted, accepted[1:])])
    expect("a broker that closes at once: said once, never back",
           said(watch).count("is away") == 1 and "closed the connection" in said(watch) and
           not any(line.endswith("/site is back") for line in said(watch).splitlines()),
           said(watch))

    # A card laid while the broker is away: its event arrives once it is
    # back, its tag (an open door, five seconds late) never.
    late = Broker("late", {"plain": "allow_anonymous true"})
    watch = reader(publish(late.ports["plain"], "door-14", "door-14", "--ha-discovery"))
    wait_until(lambda: len(spooled(SCRATCH / "door-14")) == 1 and "is away" in said(watch))
    time.sleep(5.5)  # past the tag's 5 s
    late.start()
    watcher = Subscriber(late.ports["plain"], "late-tester")
    arrived = wait_until(lambda: len(watcher.events("door-14")) == 1, 60)
    time.sleep(1)
    ended(watch)
    expect("a card laid while the broker was away: its event, and no stale tag",
           arrived and not any(line.startswith("site/door-14/tag ") for line in watcher.lines),
           watcher.lines)
    watcher.stop()
    late.stop()

    # Every option from a file.
    (SCRATCH / "door-5.conf").write_text(
        f'watch = true\nquiet = true\npublish = "mqtt://127.0.0.1:{PORT}/site"\n'
        f'desk = "door-5"\nspool = "{SCRATCH}/door-5"\n')
    watch = reader(["--config", str(SCRATCH / "door-5.conf")], watch=())
    arrived = wait_until(lambda: len(subscriber.events("door-5")) == 1)
    status, out, err = ended(watch)
    expect("--config: --publish, --desk and --spool from the file", arrived and status == 0 and
           out == "" and err == "", f"{status} {out!r} {err!r}")

    # --post: refused twice, then taken; each body the same, and signed.
    posts = []

    class Hook(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"]))
            posts.append((time.monotonic(), self.path, dict(self.headers), body))
            self.send_response(500 if len(posts) <= 2 else 204)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    hook = f"http://127.0.0.1:{server.server_address[1]}/hook"
    (SCRATCH / "secret").write_text("webhook-secret\n")
    (SCRATCH / "secret").chmod(0o640)
    watch = reader(["--post", hook, "--post-secret-file", str(SCRATCH / "secret"), "--desk",
                    "door-6", "--spool", str(SCRATCH / "door-6")])
    wait_until(lambda: len(posts) >= 3, 30)
    expect("--post: the event leaves the spool once taken",
           wait_until(lambda: placed("door-6", "post") == "1" and
                      spooled(SCRATCH / "door-6") == []), spooled(SCRATCH / "door-6"))
    status, _, err = ended(watch)
    bodies = [p[3] for p in posts]
    signatures = [p[2].get("X-Zelvik-Signature") for p in posts]
    expected = "sha256=" + hmac.new(b"webhook-secret", bodies[0], hashlib.sha256).hexdigest()
    event = json.loads(bodies[0])
    expect("--post: tried three times with the same body, signed with the file's secret",
           len(posts) == 3 and len(set(bodies)) == 1 and event["desk"] == "door-6" and
           event["id"] == 1 and event["event"] == "card" and set(signatures) == {expected} and
           posts[0][2].get("Content-Type") == "application/json" and posts[0][1] == "/hook",
           f"{posts} {expected}")
    gaps = [b[0] - a[0] for a, b in zip(posts, posts[1:])]
    expect("--post: tried again after 0.5 to 1 s, then 1 to 2 s (the backoff's jitter)",
           len(gaps) == 2 and gaps[0] >= 0.45 and gaps[1] >= 0.95, gaps)
    lines = err.splitlines()
    expect("--post: the refusal said once, and the return once", len(lines) == 2 and
           "is away (it answered 500)" in lines[0] and lines[1].endswith("is back"), err)

    # --publish and --post at once: one spool, one id, both roads.
    posts.clear()
    watch = reader(["--post", hook, *publish(PORT, "door-7", "door-7")])
    wait_until(lambda: posts and subscriber.events("door-7"))
    wait_until(lambda: placed("door-7") == "1" and placed("door-7", "post") == "1")
    time.sleep(1)  # a second event, were the first spooled once for each road, would come now
    ended(watch)
    expect("--publish with --post: the same event, with the same id, on both roads",
           len({p[3] for p in posts}) == 1 and len(subscriber.events("door-7")) == 1 and
           json.loads(posts[0][3]) == subscriber.events("door-7")[0],
           f"{posts} {subscriber.events('door-7')}")
    server.shutdown()
finally:
    for part in (card, pcscd):
        if part:
            part.stop()
    if subscriber:
        subscriber.stop()
    broker.stop()

if failures:
    print("\n".join(failures))
    sys.exit(1)
shutil.rmtree(SCRATCH, ignore_errors=True)
print("ok")
