#!/usr/bin/python3
"""Opens each URL in headless chromium, waits a few seconds (a page with
an event stream never finishes loading), and prints, as one JSON list, what
each page shows: the text of #out, the text of each output[data-field] and
the body's text. Through the DevTools protocol on a pipe
(--remote-debugging-pipe), not --dump-dom.

    cdp_pages.py CHROMIUM PROFILE_DIR URL..."""
import json
import os
import subprocess
import sys
import time

chromium, profile, *urls = sys.argv[1:]
SHOWN = """JSON.stringify({
  out: (document.getElementById('out') || {}).textContent || null,
  fields: Object.fromEntries([...document.querySelectorAll('output[data-field]')]
                             .map((o) => [o.dataset.field, o.textContent])),
  text: document.body ? document.body.innerText : ''})"""

to_browser, browser_in = os.pipe()  # chromium reads commands on its fd 3
browser_out, from_browser = os.pipe()  # and writes answers on its fd 4
flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--no-first-run", "--no-default-browser-check", f"--user-data-dir={profile}",
         "--remote-debugging-pipe", "about:blank"]
browser = subprocess.Popen(
    ["sh", "-c", f'exec "$0" "$@" 3<&{to_browser} 4>&{from_browser}', chromium, *flags],
    pass_fds=(to_browser, from_browser), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_browser)
os.close(from_browser)
pending = b""
next_id = 0


def call(method, session=None, **params):
    global next_id, pending
    next_id += 1
    message = {"id": next_id, "method": method, "params": params}
    if session:
        message["sessionId"] = session
    os.write(browser_in, json.dumps(message).encode() + b"\0")
    while True:
        while b"\0" not in pending:
            chunk = os.read(browser_out, 65536)
            if not chunk:
                sys.exit("chromium went away")
            pending += chunk
        raw, pending = pending.split(b"\0", 1)
        answer = json.loads(raw)
        if answer.get("id") == next_id:
            if "error" in answer:
                sys.exit(f"{method}: {answer['error']}")
            return answer["result"]


try:
    sessions = []
    for url in urls:
        target = call("Target.createTarget", url=url)["targetId"]
        sessions.append(call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"])
    time.sleep(5)
    shown = []
    for session in sessions:
        value = call("Runtime.evaluate", session, expression=SHOWN, returnByValue=True)
        shown.append(json.loads(value["result"]["value"]))
    print(json.dumps(shown, ensure_ascii=False))
finally:
    browser.terminate()
    browser.wait(timeout=30)
