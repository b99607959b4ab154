#!/usr/bin/python3
"""What only a crash or a power cut would show of the spool, seen in its
system calls instead (strace): an event's file is written to a temporary
file made new (O_EXCL, through no link), synced, renamed over its name,
and its folder synced after; a road's place is written over itself, in
place, and synced.

    spool_syncs.py TEST_SPOOL"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

test_spool = sys.argv[1]
if shutil.which("strace") is None:
    print("SKIP: strace is not installed (scripts/setup test installs it)")
    sys.exit(77)
scratch = tempfile.mkdtemp(prefix="spool-syncs-")
trace = os.path.join(scratch, "trace")
done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                       "trace=openat,fsync,fdatasync,rename,renameat,renameat2,pwrite64,close",
                       test_spool, "--gtest_filter=SpoolTest.EachRoadKeepsItsOwnPlace*"],
                      capture_output=True, text=True,
                      # LeakSanitizer cannot run under a tracer (the sanitizer build).
                      env=dict(os.environ, TMPDIR=scratch, ASAN_OPTIONS="detect_leaks=0"))
if done.returncode != 0:
    sys.exit(f"test_spool failed under strace: {done.stdout[-2000:]} {done.stderr[-2000:]}")
calls = [re.sub(r"^\d+ +", "", line) for line in open(trace)]
failures = []


def fd_of(call):
    found = re.search(r"= (\d+)$", call.strip())
    return found.group(1) if found else None


def after(index, pattern):
    """The first call after `index` that matches, and its index."""
    for i in range(index + 1, len(calls)):
        if re.search(pattern, calls[i]):
            return i, calls[i]
    return None, None


# The first event: 00000000000000000001.json.
name = "00000000000000000001.json"
i, opened = after(-1, rf'openat\(.*\.tmp-{name}"')
if opened is None:
    failures.append("no temporary file for the event")
else:
    flags = opened.split(",")[2]
    for flag in ("O_CREAT", "O_EXCL", "O_NOFOLLOW"):
        if flag not in flags:
            failures.append(f"the temporary file is opened without {flag}: {opened}")
    if "O_TRUNC" in flags:
        failures.append(f"the temporary file is opened with O_TRUNC: {opened}")
    fd = fd_of(opened)
    j, synced = after(i, rf"^(fsync|fdatasync)\({fd}\)")
    k, renamed = after(i, rf'rename(at2?)?\(.*\.tmp-{name}".*"[^"]*/{name}"')
    if synced is None or renamed is None or j > k:
        failures.append(f"the file is not synced before its rename: {synced} {renamed}")
    else:
        m, folder = after(k, r"openat\(.*O_DIRECTORY")
        n, folder_synced = after(m or k, rf"^fsync\({fd_of(folder or '')}\)") if folder else \
            (None, None)
        if folder_synced is None:
            failures.append("the folder is not synced after the rename")

# A place: opened without O_CREAT, written at 0, synced; never renamed.
i, opened = after(-1, r'openat\(.*/post\.place", O_WRONLY\|O_NOFOLLOW')
if opened is None:
    failures.append("the place is not written in place (opened for writing, no new file)")
else:
    fd = fd_of(opened)
    j, wrote = after(i, rf"^pwrite64\({fd}, \"0{{19}}[0-9]\\n\", 21, 0\)")
    k, synced = after(j or i, rf"^(fsync|fdatasync)\({fd}\)")
    if wrote is None or synced is None:
        failures.append(f"the place is not written over itself and synced: {wrote} {synced}")

shutil.rmtree(scratch, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
