#!/usr/bin/python3
"""preadcard-read --serve, the local bridge, as browsers and other clients
meet it:

- the refused options (status 2), and a port in use (8);
- the header rules and the endpoints as a table of raw requests: Host,
  Origin, Sec-Fetch-Site, the private network preflight, methods, paths,
  /card's timeout, a header over 8 KB, a malformed request; never
  Access-Control-Allow-Origin: *;
- /events: a card lying there begins a stream, Last-Event-ID resumes, a
  comment every 15 s; 64 clients at once and a 503 beyond;
- Debian's chromium, headless, through the DevTools protocol on a pipe:
  a page of an allowed origin takes the card through EventSource, one of
  another origin gets nothing, the bridge's own page shows the four
  forms under the window's captions, and the README's ten-line page, on
  the allowed origin, shows the card's number;
- twenty streams open and /readers still answered; a card laid on
  pcscd's virtual reader reaches every stream; with pcscd gone, /readers
  is 503 and says why.

    bridge.py PREADCARD_READ VCARD PCSC_CONFIG_DIR SOURCE_DIR [--table]

With --table (the Windows build under Wine, PREADCARD_READ a wrapper that
starts it), all but the last: no pcscd, and no exit status on SIGTERM
(Wine ends the program its own way)."""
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

program, vcard, pcsc_config, source = (os.path.abspath(a) for a in sys.argv[1:5])
TABLE_ONLY = sys.argv[5:] == ["--table"]
SIM = "sim:C31BA204"
SCRATCH = Path(tempfile.mkdtemp(prefix="bridge-"))
failures = []


def expect(what, condition, detail=""):
    if os.environ.get("ZELVIK_VERBOSE"):
        print(f"{'ok' if condition else 'FAILED'}: {what}", flush=True)
    if not condition:
        failures.append(f"{what}: {detail}")


def bridge(port, *origins, reader=SIM):
    """A bridge on `port`, listening; what it says goes to a file of its
    own (a pipe that nobody reads would stop it once full), which
    said(process) gives."""
    with open(SCRATCH / f"bridge-{port}.err", "w") as errors:
        process = subprocess.Popen(
            [program, "--watch", "-q", "--serve", str(port),
             *[arg for origin in origins for arg in ("--allow-origin", origin)]],
            stdout=subprocess.DEVNULL, stderr=errors,
            env=dict(os.environ, PREADCARD_READER=reader))
    process.errors = errors.name

    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0
    if not wait_until(listening):
        sys.exit(f"the bridge did not listen: {said(process)}")
    return process


def said(process):
    return Path(process.errors).read_text(errors="replace")


def ask(port, request, read_all=True, seconds=10):
    """Sends `request` (bytes, whole) and gives the answer's status, its
    headers (lower-case names) and its body."""
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as s:
        s.sendall(request)
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                if not read_all and b"\r\n\r\n" in data:
                    break
        except socket.timeout:
            pass
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and len(lines[0].split()) > 1 else 0
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return status, headers, body


def get(port, path="/readers", method="GET", host=None, **headers):
    host = f"127.0.0.1:{port}" if host is None else host
    lines = [f"{method} {path} HTTP/1.1"]
    if host != "":
        lines.append(f"Host: {host}")
    lines += [f"{name.replace('_', '-')}: {value}" for name, value in headers.items()]
    lines.append("Connection: close")
    return ask(port, ("\r\n".join(lines) + "\r\n\r\n").encode())


class Stream:
    """An /events stream read on a thread of its own."""

    def __init__(self, port, **headers):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=60)
        extra = "".join(f"{k.replace('_', '-')}: {v}\r\n" for k, v in headers.items())
        self.socket.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}\r\n"
                            .encode())
        self.text = ""
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            while True:
                chunk = self.socket.recv(65536)
                if not chunk:
                    break
                self.text += chunk.decode()
        except OSError:
            pass

    def events(self):
        found = []
        for block in self.text.split("\n\n"):
            fields = dict(line.split(": ", 1) for line in block.split("\n")
                          if ": " in line and not line.startswith(":"))
            if "event" in fields:
                run, _, number = fields["id"].rpartition("-")  # RUN-N
                found.append((fields["event"], int(number), json.loads(fields["data"]), run))
        return found

    def close(self):
        # shutdown first: a close alone leaves the connection open while
        # the reading thread is still in recv().
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


def stop_all():
    """Every bridge, card and pcscd that the test started."""
    for process in processes:
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=30)
    for part in parts:
        part.stop()


def finish():
    """The exit status: the failures said, or ok."""
    if failures:
        # How each bridge was when it failed: one that had crashed or
        # ended says so, with what it said.
        for process in processes:
            state = "running" if process.poll() is None else f"ended with {process.returncode}"
            failures.append(f"the bridge {' '.join(process.args[1:])}: {state}; it said: "
                            f"{said(process)[-4000:]!r}")
    stop_all()
    if failures:
        print("\n".join(failures))
        return 1
    shutil.rmtree(SCRATCH, ignore_errors=True)
    print("ok")
    return 0


PORT = free_port()
ALLOWED_PAGE, OTHER_PAGE = free_port(), free_port()
ALLOWED = f"http://127.0.0.1:{ALLOWED_PAGE}"
processes = []  # the bridges
parts = []  # pcscd and its card
try:
    # The options refused at once.
    for args in (["--serve", str(PORT)],  # with no --watch
                 ["--watch", "--serve", "0.0.0.0:8080"],
                 ["--watch", "--serve", "192.168.1.10:8080"],
                 ["--watch", "--serve", "[::]:8080"],
                 ["--watch", "--serve", "0"],
                 ["--watch", "--serve", "65536"],
                 ["--watch", "--serve", "80a"],
                 ["--watch", "--serve", "127.0.0.1:"],
                 ["--watch", "--serve", "8080", "--allow-origin", "*"],
                 ["--watch", "--serve", "8080", "--allow-origin", "null"],
                 ["--watch", "--serve", "8080", "--allow-origin", "https://app.example/"],
                 ["--watch", "--serve", "8080", "--allow-origin", "https://app.example/page"],
                 ["--watch", "--serve", "8080", "--allow-origin", "app.example"],
                 ["--watch", "--serve", "8080", "--allow-origin", "ftp://app.example"],
                 ["--watch", "--serve", "8080", "--allow-origin", "https://app.example:0"],
                 ["--watch", "--allow-origin", "https://app.example"]):
        done = subprocess.run([program, *args], capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, PREADCARD_READER=SIM))
        lines = done.stderr.splitlines()
        expect(f"{args}: status 2 and one line", done.returncode == 2 and
               lines[1:] in ([], ["Run preadcard-read --help for the options."]) and
               lines[0].startswith("preadcard-read: "), f"{done.returncode} {done.stderr!r}")

    # An origin with its scheme's own port is the one that browsers send;
    # plain http to another machine is warned of, once.
    server = bridge(PORT, ALLOWED, "https://app.example:443", "http://intranet.example")
    processes.append(server)
    taken = subprocess.run([program, "--watch", "--serve", str(PORT)], capture_output=True,
                           text=True, timeout=30, env=dict(os.environ, PREADCARD_READER=SIM))
    expect("a port in use: status 8, said", taken.returncode == 8 and
           "cannot listen" in taken.stderr, f"{taken.returncode} {taken.stderr!r}")
    started = said(server).splitlines()
    expect("at the start: a warning for plain http, and where it listens, for whom",
           len(started) == 2 and "--allow-origin http://intranet.example: plain http" in started[0]
           and started[1] == f"preadcard-read: --serve: the bridge listens on "
           f"http://127.0.0.1:{PORT} for its own page and {ALLOWED}, http://intranet.example, "
           "https://app.example" and ":443" not in said(server), started)

    # The header rules and the endpoints.
    P = PORT
    table = [
        # (what, request, status, CORS origin that must come back or None)
        ("/readers from a local program", dict(), 200, None),
        ("Host localhost", dict(host=f"localhost:{P}"), 200, None),
        ("Host [::1]", dict(host=f"[::1]:{P}"), 200, None),
        ("Host of another name (DNS rebinding)", dict(host=f"evil.example:{P}"), 421, None),
        ("Host with another port", dict(host=f"127.0.0.1:{P + 1}"), 421, None),
        ("Host without its port", dict(host="127.0.0.1"), 421, None),
        ("no Host", dict(host=""), 421, None),
        ("an allowed Origin", dict(Origin=ALLOWED), 200, ALLOWED),
        ("another allowed Origin, given with :443", dict(Origin="https://app.example"), 200,
         "https://app.example"),
        ("an Origin that is not allowed", dict(Origin="https://evil.example"), 403, None),
        ("an allowed origin's prefix", dict(Origin="https://app.example.evil"), 403, None),
        ("Origin: null (a sandboxed frame, a file)", dict(Origin="null"), 403, None),
        ("cross-site with no Origin (an <img>)", dict(Sec_Fetch_Site="cross-site"), 403, None),
        ("same-site with no Origin", dict(Sec_Fetch_Site="same-site"), 403, None),
        ("same-origin with no Origin (its own page)", dict(Sec_Fetch_Site="same-origin"), 200,
         None),
        ("typed into the address bar", dict(Sec_Fetch_Site="none"), 200, None),
        ("the private network preflight, allowed",
         dict(method="OPTIONS", path="/events", Origin=ALLOWED,
              Access_Control_Request_Method="GET",
              Access_Control_Request_Private_Network="true"), 204, ALLOWED),
        ("the private network preflight, another origin",
         dict(method="OPTIONS", path="/events", Origin="https://evil.example",
              Access_Control_Request_Method="GET",
              Access_Control_Request_Private_Network="true"), 403, None),
        ("OPTIONS that is no preflight", dict(method="OPTIONS"), 405, None),
        ("POST", dict(method="POST", path="/card"), 405, None),
        ("PUT", dict(method="PUT", path="/"), 405, None),
        ("DELETE", dict(method="DELETE", path="/events"), 405, None),
        ("a path of no endpoint", dict(path="/admin"), 404, None),
        ("a path out of its own", dict(path="/../etc/passwd"), 404, None),
        ("the page", dict(path="/"), 200, None),
        ("the page's script", dict(path="/bridge.js"), 200, None),
        ("/card with a card lying there", dict(path="/card?timeout=0"), 200, None),
        ("/card's timeout not a number", dict(path="/card?timeout=abc"), 400, None),
        ("/card's timeout over 300", dict(path="/card?timeout=301"), 400, None),
        ("/card's timeout negative", dict(path="/card?timeout=-1"), 400, None),
        ("/card's timeout in hex", dict(path="/card?timeout=0x10"), 400, None),
    ]
    answers = {}
    for what, request, status, cors in table:
        got, headers, body = get(P, **request)
        answers[what] = (got, headers, body)
        allow = headers.get("access-control-allow-origin", [])
        expect(f"{what}: {status}", got == status, f"{got} {headers}")
        expect(f"{what}: CORS for {cors}", allow == ([cors] if cors else []) and
               (not cors or "Origin" in headers.get("vary", [])), headers)
        expect(f"{what}: never *", "*" not in allow, headers)
    _, headers, _ = answers["the private network preflight, allowed"]
    expect("the allowed preflight lets the private network in",
           headers.get("access-control-allow-private-network") == ["true"], headers)
    _, headers, _ = answers["the private network preflight, another origin"]
    expect("another origin's preflight does not",
           "access-control-allow-private-network" not in headers, headers)
    refusals = [line for line in said(server).splitlines() if ": refused " in line]
    expect("each refused origin said once, with its rule", sorted(refusals) == sorted([
        'preadcard-read: --serve: refused the origin "https://evil.example": '
        "not an --allow-origin (403)",
        'preadcard-read: --serve: refused the origin "https://app.example.evil": '
        "not an --allow-origin (403)",
        'preadcard-read: --serve: refused the origin "null": not an --allow-origin (403)',
        "preadcard-read: --serve: refused a request with no Origin: "
        "a cross-site request with no Origin (403)",
        "preadcard-read: --serve: refused a request with no Origin: "
        f'its Host is not the bridge\'s (421): "evil.example:{P}"']), refusals)
    _, headers, body = answers["the page"]
    expect("the page: its security headers",
           headers.get("content-security-policy") ==
           ["default-src 'self'; frame-ancestors 'none'"] and
           headers.get("x-content-type-options") == ["nosniff"] and
           headers.get("referrer-policy") == ["no-referrer"], headers)
    expect("the page: no inline script", re.search(rb"<script(?![^>]*\bsrc=)", body) is None,
           body)
    readers = [json.loads(line) for line in answers["/readers from a local program"][2]
               .decode().splitlines()]
    listed = subprocess.run([program, "--list-readers", "-f", "json"], capture_output=True,
                            text=True, env=dict(os.environ, PREADCARD_READER=SIM))
    expect("/readers is --list-readers -f json",
           answers["/readers from a local program"][2].decode() == listed.stdout, readers)
    card = json.loads(answers["/card with a card lying there"][2])
    expect("/card: the card's record", card["forward_hex"] == "C31BA204" and "event" not in card,
           card)
    got, _, _ = ask(P, b"x" * 100 + b"\r\n\r\n")
    expect("a malformed request: 400", got == 400, got)
    got, _, _ = ask(P, b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Big: %s\r\n\r\n" %
                    (P, b"a" * 9000))
    expect("a header over 8 KB: 431", got == 431, got)
    empty_port = free_port()
    processes.append(bridge(empty_port, reader="sim:0"))
    began = time.monotonic()
    got, _, body = get(empty_port, path="/card?timeout=0.5")
    expect("/card with no card within its timeout: 204, no body", got == 204 and body == b"" and
           time.monotonic() - began >= 0.45, f"{got} {body}")

    # /events: the card lying there, then Last-Event-ID.
    first = Stream(P)
    wait_until(lambda: first.events())
    expect("a new stream begins with the card lying there",
           [(e[0], e[2]["forward_hex"]) for e in first.events()] == [("card", "C31BA204")],
           first.text)
    card_id = first.events()[0][1] if first.events() else 0
    run = first.events()[0][3] if first.events() else ""
    again = Stream(P, Last_Event_ID=f"{run}-{card_id - 1}")
    resumed = Stream(P, Last_Event_ID=f"{run}-{card_id}")
    wait_until(lambda: again.events())
    time.sleep(0.5)
    expect("Last-Event-ID resumes from the events kept",
           [e[1] for e in again.events()] == [card_id] and resumed.events() == [],
           f"{again.text!r} {resumed.text!r}")
    expect("a comment every 15 s keeps the stream open",
           wait_until(lambda: first.text.count(": keep-alive") >= 2, 40), first.text)
    for stream in (first, again, resumed):
        stream.close()

    # 64 clients at once; the 65th is told 503. Once they go, it is served.
    time.sleep(0.5)
    many = [Stream(P) for _ in range(64)]
    wait_until(lambda: all(s.events() for s in many))
    got, _, _ = get(P)
    expect("beyond 64 clients: 503", got == 503, got)
    for stream in many:
        stream.close()
    expect("once they went, served again", wait_until(lambda: get(P)[0] == 200), "")

    # Chromium: a page of an allowed origin takes the card; one of another
    # origin gets nothing; the bridge's own page shows the four forms.
    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium is not installed: the pages are not tried (scripts/setup test)")
    else:
        page = ("<!DOCTYPE html><meta charset='utf-8'><pre id='out'>nothing</pre><script>"
                f"const events = new EventSource('http://127.0.0.1:{P}/events');"
                "events.addEventListener('card', (e) => {"
                "document.getElementById('out').textContent = JSON.parse(e.data).forward_hex;});"
                "events.onerror = () => { document.title = 'refused'; };</script>")
        # The README's ten-line page, as an integrator copies it, on this
        # bridge's port.
        readme = (Path(source) / "README.md").read_text()
        section = readme[readme.index("## In the browser"):]
        example = re.search(r"```html\n(.*?)```", section, re.S).group(1)
        pages = {"/": page, "/readme": example.replace("127.0.0.1:8765", f"127.0.0.1:{P}")}

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path, "").encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        for port in (ALLOWED_PAGE, OTHER_PAGE):
            web = http.server.ThreadingHTTPServer(("127.0.0.1", port), Page)
            threading.Thread(target=web.serve_forever, daemon=True).start()
        browser = subprocess.run(
            [sys.executable, str(Path(source) / "tests" / "cdp_pages.py"), chromium,
             str(SCRATCH / "profile"),
             f"http://127.0.0.1:{ALLOWED_PAGE}/", f"http://127.0.0.1:{OTHER_PAGE}/",
             f"http://127.0.0.1:{P}/", f"http://127.0.0.1:{ALLOWED_PAGE}/readme"],
            capture_output=True, text=True, timeout=120)
        try:
            seen = json.loads(browser.stdout)
        except ValueError:
            seen = None
        expect("chromium read the four pages", seen is not None and len(seen) == 4,
               browser.stdout + browser.stderr[-2000:])
        if seen and len(seen) == 4:
            expect("the README's page shows the card's number", "0077732803" in seen[3]["text"],
                   seen[3])
            expect("an allowed origin's page takes the card through EventSource",
                   seen[0]["out"] == "C31BA204", seen[0])
            expect("another origin's page gets nothing", seen[1]["out"] == "nothing", seen[1])
            own = seen[2]
            expect("the bridge's own page: the four forms under the window's captions",
                   own["fields"] == {"forward_decimal": "3273368068", "forward_hex": "C31BA204",
                                     "reversed_decimal": "0077732803",
                                     "reversed_hex": "04A21BC3"} and
                   all(c in own["text"] for c in ("IC卡号(小端/正码展示)", "10进制(ABA正码)",
                                                  "16进制(曼彻斯特正码)", "IC卡号(大端/反码展示)",
                                                  "10进制(ABA反码)", "16进制(曼彻斯特反码)")) and
                   "simulated reader: card" in own["text"], own)

    if TABLE_ONLY:
        raise SystemExit(finish())

    # Out of descriptors (40 at most, 80 clients): the accepts that fail
    # pause, rather than take a core; once the clients go, it serves.
    starved_port = free_port()
    with open(SCRATCH / "starved.err", "w") as errors:
        starved = subprocess.Popen(["prlimit", "--nofile=40:40", program, "--watch", "-q",
                                    "--serve", str(starved_port)], stdout=subprocess.DEVNULL,
                                   stderr=errors, env=dict(os.environ, PREADCARD_READER=SIM))
    starved.errors = errors.name
    processes.append(starved)

    def cpu_seconds(pid):
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", starved_port)) == 0
    if not wait_until(listening):
        sys.exit(f"the bridge under prlimit did not listen: {said(starved)}")
    crowd = [socket.create_connection(("127.0.0.1", starved_port)) for _ in range(80)]
    time.sleep(0.5)
    before = cpu_seconds(starved.pid)
    time.sleep(2)
    spent = cpu_seconds(starved.pid) - before
    for client in crowd:
        client.close()
    expect("out of descriptors: no loop of failed accepts (CPU over 2 s)", spent < 0.3,
           f"{spent:.2f} s")
    expect("out of descriptors: served again once the clients went",
           wait_until(lambda: get(starved_port)[0] == 200, 30), said(starved))

    # A card laid on pcscd's virtual reader reaches twenty open streams,
    # and /readers is answered meanwhile.
    pcscd = Pcscd(pcsc_config, SCRATCH / "pcscd.log")
    parts.append(pcscd)
    card = VirtualCard(vcard, service=pcscd)
    parts.append(card)
    door_port = free_port()
    processes.append(bridge(door_port, reader="pcsc"))
    streams = [Stream(door_port) for _ in range(20)]
    wait_until(lambda: all(s.events() for s in streams))
    card.does("remove", "away")
    got, _, body = get(door_port)
    expect("/readers with twenty streams open", got == 200 and b"Virtual PCD" in body, got)
    wait_until(lambda: all(len(s.events()) >= 2 for s in streams))
    card.does("insert", "present")
    wait_until(lambda: all(len(s.events()) >= 3 for s in streams))
    expect("each of twenty streams: the card lying, lifted, and laid again",
           all([e[0] for e in s.events()] == ["card", "removed", "card"] for s in streams),
           streams[0].text)
    ids = [e[1] for e in streams[0].events()]
    expect("each event's id one more than the one before", ids == sorted(ids) and
           len(set(ids)) == 3, ids)
    for stream in streams:
        stream.close()
    # The service gone: /readers says why, as --list-readers does.
    pcscd.stop()
    got, headers, body = get(door_port)
    expect("/readers with the service gone: 503 and why",
           got == 503 and headers.get("content-type") == ["application/json"] and
           json.loads(body)["error"].startswith("the readers could not be listed: "),
           f"{got} {headers} {body!r}")

    server.send_signal(signal.SIGTERM)
    server.wait(timeout=30)
    others = [line for line in said(server).splitlines()
              if not re.match(r"preadcard-read: (--serve: (the bridge listens|refused)|"
                              r"--allow-origin http://intranet)", line)]
    expect("the bridge ends on SIGTERM with 0, having said nothing but where it listens, "
           "its warning and its refusals", server.returncode == 0 and others == [],
           f"{server.returncode} {said(server)!r}")
finally:
    stop_all()

sys.exit(finish())
