#!/usr/bin/python3
"""--post against a web server of this test's own, from a spool that the
test lays out itself (the simulated reader adds one card to it): what each
answer of the server does to the event it answers.

- 2xx: taken, and the next is sent;
- 413 (any 4xx but 408 and 429): refused for good: set aside in the
  spool's refused/ with the answer, said once, and the next is sent;
- 429 and 503 with Retry-After: tried again no sooner than it asks;
- 301: not taken (nothing follows it), tried again;
- an event file that is damaged, or a link to a file outside: never sent
  as it is, a "dropped" event with "reason": "damaged" in its place;
- a gap of ids (dropped while the spool was full): one "dropped" event;
- no reader at start (a service at boot): --watch waits for one, said
  once, and delivers what the spool holds meanwhile, its bridge serving
  and /readers saying why; --wait ends with 4;
- a server that never answers: the program's end ends the request.

    post_answers.py PREADCARD_READ"""
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True
from desk import free_port, wait_until  # noqa: E402

program = os.path.abspath(sys.argv[1])
SCRATCH = Path(tempfile.mkdtemp(prefix="post-answers-"))
STREAM = "0123456789abcdef0123456789abcdef"
SIM = "sim:C31BA204"
failures = []


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


# The spool as a desk left it: six events, of which one is cut short and
# one is a link to a file that is not the desk's.
spool = SCRATCH / "spool"
spool.mkdir(mode=0o700)
(spool / "stream").write_text(STREAM + "\n")
secret = SCRATCH / "not-an-event"
secret.write_text('{"id": 4, "password": "hunter2"}')
for id in range(1, 10):
    path = spool / f"{id:020}.json"
    if id in (7, 8):
        continue  # dropped while the spool was full: one "dropped" event stands for both
    if id == 3:
        path.write_text('{"event":"removed","reader":"r","ui')
    elif id == 4:
        path.symlink_to(secret)
    else:
        path.write_text(json.dumps({"event": "removed", "reader": "r", "uid": f"0{id}",
                                    "time": "2027-01-05T09:00:00+01:00", "desk": "door-1",
                                    "stream": STREAM, "id": id}, separators=(",", ":")))

# What the server answers, by event id, in turn: the last answer stands.
ANSWERS = {1: [(413, {})], 2: [(429, {"Retry-After": "2"}), (204, {})],
           5: [(301, {"Location": "/elsewhere"}), (503, {"Retry-After": "2"}), (200, {})]}
posts = []


class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        event = json.loads(body)
        posts.append((time.monotonic(), event))
        answers = ANSWERS.get(event["id"], [(204, {})])
        seen = sum(1 for _, e in posts if e["id"] == event["id"])
        status, headers = answers[min(seen, len(answers)) - 1]
        self.send_response(status)
        for name, value in {"Content-Length": "0", **headers}.items():
            self.send_header(name, value)
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
threading.Thread(target=server.serve_forever, daemon=True).start()
hook = f"http://127.0.0.1:{server.server_address[1]}/hook"
err = open(SCRATCH / "err", "w+")
watch = subprocess.Popen([program, "--watch", "-q", "--post", hook, "--desk", "door-1",
                          "--spool", str(spool)], stdout=subprocess.DEVNULL, stderr=err,
                         env=dict(os.environ, PREADCARD_READER="sim:C31BA204"))
try:
    delivered = wait_until(lambda: (spool / "post.place").exists() and
                           int((spool / "post.place").read_text()) == 10, 60)
finally:
    watch.terminate()
    watch.wait(timeout=30)
    server.shutdown()
said = (SCRATCH / "err").read_text()
order = [e["id"] for _, e in posts]
expect("every event delivered, in order, each until the server took it",
       delivered and order == [1, 2, 2, 3, 4, 5, 5, 5, 6, 7, 9, 10], f"{order} {said}")
by_id = {}
for when, event in posts:
    by_id.setdefault(event["id"], []).append((when, event))
aside = spool / "refused" / "post-00000000000000000001.json"
expect("a 413 is final: kept aside with its answer, and the next sent",
       aside.exists() and json.loads(aside.read_text()) ==
       {"road": "post", "answer": "it answered 413",
        "event": json.loads(json.dumps(by_id[1][0][1]))}, said)
expect("the refusal said once", said.count("refused event 1 for good (it answered 413)") == 1,
       said)
for id, count in ((2, 2), (5, 3)):
    times = [when for when, _ in by_id.get(id, [])]
    gaps = [b - a for a, b in zip(times, times[1:])]
    expect(f"event {id}: Retry-After's 2 s kept", len(times) == count and gaps[-1] >= 1.9, gaps)
for id in (3, 4):
    event = by_id.get(id, [(0, {})])[0][1]
    expect(f"damaged event file {id}: a dropped event in its place",
           event.get("event") == "dropped" and event.get("reason") == "damaged" and
           event.get("count") == 1 and event.get("stream") == STREAM and
           "password" not in json.dumps(event), event)
    expect(f"damaged event file {id}: said once by name",
           said.count(f"{id:020}.json is damaged") == 1, said)
gap = by_id.get(7, [(0, {})])[0][1]
expect("a gap of two ids: one dropped event for both, sent once",
       gap.get("event") == "dropped" and gap.get("count") == 2 and "reason" not in gap, gap)
card = by_id.get(10, [(0, {})])[0][1]
expect("the desk's own new event goes on from the ids kept, in the same stream",
       card.get("event") == "card" and card.get("stream") == STREAM, card)

# No reader at start: the spool is delivered all the same, and the watch
# waits for a reader rather than end.
posts.clear()
ANSWERS.clear()  # the server takes all now
later = SCRATCH / "later"
later.mkdir(mode=0o700)
(later / "stream").write_text(STREAM + "\n")
(later / f"{1:020}.json").write_text(json.dumps(
    {"event": "removed", "reader": "r", "uid": "01", "time": "2027-01-05T09:00:00+01:00",
     "desk": "door-2", "stream": STREAM, "id": 1}, separators=(",", ":")))
no_reader = dict(os.environ, PREADCARD_READER="nfc:pn532_uart:/dev/zelvik-no-such-device")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
threading.Thread(target=server.serve_forever, daemon=True).start()
hook = f"http://127.0.0.1:{server.server_address[1]}/hook"
err = open(SCRATCH / "err-later", "w+")
bridge = free_port()
watch = subprocess.Popen([program, "--watch", "-q", "--post", hook, "--desk", "door-2",
                          "--spool", str(later), "--serve", str(bridge)],
                         stdout=subprocess.DEVNULL, stderr=err, env=no_reader)
delivered = wait_until(lambda: [e["id"] for _, e in posts] == [1], 60)


def readers():
    with socket.create_connection(("127.0.0.1", bridge), timeout=10) as s:
        s.sendall(f"GET /readers HTTP/1.1\r\nHost: 127.0.0.1:{bridge}\r\n"
                  "Connection: close\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return answer.decode()


listed = readers()
expect("--watch --serve with no reader: the bridge serves, /readers says why",
       listed.startswith("HTTP/1.1 503") and
       "the readers could not be listed: the port did not open: -7" in listed, listed)
time.sleep(1.5)  # a try or two more at the port
running = watch.poll() is None
watch.terminate()
status = watch.wait(timeout=30)
server.shutdown()
said = (SCRATCH / "err-later").read_text()
expect("--watch with no reader: the spool delivered, the watch still waiting, status 0 at the end",
       delivered and running and status == 0, f"{posts} {running} {status} {said}")
expect("--watch with no reader: said once", said.count("waiting for a reader") == 1 and
       said.count("\n") == 2 and "the bridge listens" in said, said)
done = subprocess.run([program, "--wait"], env=no_reader, capture_output=True, text=True,
                      timeout=30)
expect("--wait with no reader: status 4", done.returncode == 4 and
       "the port did not open" in done.stderr, f"{done.returncode} {done.stderr}")

# A server that takes the request and never answers: the end of the
# program ends the request under way, at once, not at its 30 s timeout.
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(4)
hung = SCRATCH / "hung"
hung.mkdir(mode=0o700)
watch = subprocess.Popen([program, "--watch", "-q", "--post",
                          f"http://127.0.0.1:{silent.getsockname()[1]}/hook", "--desk", "door-3",
                          "--spool", str(hung)], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=dict(os.environ, PREADCARD_READER=SIM))
taken, _ = silent.accept()  # the request is under way
time.sleep(0.5)
began = time.monotonic()
watch.terminate()
try:
    status = watch.wait(timeout=10)
except subprocess.TimeoutExpired:
    watch.kill()
    status = None
expect("a request under way ends with the program", status == 0 and
       time.monotonic() - began < 5, f"{status} {time.monotonic() - began:.1f} s")
taken.close()
silent.close()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
