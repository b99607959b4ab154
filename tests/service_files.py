#!/usr/bin/python3
"""preadcard-read@.service and what comes with it: systemd-analyze verify
takes the unit; its exposure (systemd-analyze security) is at most the
README's figure; example.conf documents every long option of
preadcard-read and no key that is none, and what it sets is a
configuration that preadcard-read takes; the polkit rule names the
service's user and pcscd's two actions.

    service_files.py PREADCARD_READ SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

program, source = sys.argv[1], Path(sys.argv[2])
UNIT = source / "packaging" / "debian" / "preadcard-tools.preadcard-read@.service"
EXAMPLE = source / "packaging" / "service" / "example.conf"
RULES = source / "packaging" / "service" / "preadcard-tools.rules"
SYSUSERS = source / "packaging" / "debian" / "preadcard-tools.sysusers"
README = (source / "README.md").read_text()
failures = []


def expect(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


scratch = Path(tempfile.mkdtemp(prefix="service-"))
unit = UNIT.read_text()
user = re.search(r"^User=(\S+)$", unit, re.M).group(1)
expect("the unit runs the configuration named after its instance",
       "ExecStart=/usr/bin/preadcard-read --config /etc/preadcard/%i.conf\n" in unit, unit)
expect("the unit's spool is its own state folder", "StateDirectory=preadcard/%i\n" in unit, unit)
expect("the package makes the unit's user, in dialout",
       re.search(rf"^u {user} ", SYSUSERS.read_text(), re.M) and
       f"m {user} dialout" in SYSUSERS.read_text(), SYSUSERS.read_text())
rules = RULES.read_text()
expect("the polkit rule lets the unit's user use pcscd and its cards",
       f'subject.user == "{user}"' in rules and
       all(f'"org.debian.pcsc-lite.{a}"' in rules for a in ("access_pcsc", "access_card")), rules)

# Every long option of --help in example.conf, and no key that is none.
help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
options = set(re.findall(r"--([a-z][a-z0-9-]*)", help_text.split("Exit status:")[0]))
options -= {"help", "version", "config"}
example = EXAMPLE.read_text()
keys = set(re.findall(r"^#? ?([a-z][a-z0-9-]*) = ", example, re.M))
expect("example.conf documents every option", options <= keys, sorted(options - keys))
expect("example.conf has no key that is not an option", keys <= options, sorted(keys - options))
# What it sets, with the broker's address changed for one that is nobody's
# and --list-readers for a look that ends: preadcard-read takes it.
active = [line for line in example.splitlines() if re.match(r"^[a-z]", line)]
conf = scratch / "door-1.conf"
conf.write_text("\n".join(re.sub(r'"mqtts?://[^/"]*/', '"mqtt://127.0.0.1:1/', line)
                          for line in active) + "\n")
said = scratch / "said"
with open(said, "w") as err_file:
    watch = subprocess.Popen([program, "--config", str(conf), "--reader", "sim", "--spool",
                              str(scratch / "spool")], stdout=subprocess.PIPE,
                             stderr=err_file, text=True)
deadline = time.monotonic() + 30
while "is away" not in said.read_text() and watch.poll() is None and time.monotonic() < deadline:
    time.sleep(0.05)
watch.terminate()
out, _ = watch.communicate(timeout=30)
err = said.read_text()
expect("example.conf's settings are a configuration preadcard-read takes",
       watch.returncode == 0 and out == "" and "is away" in err, f"{watch.returncode} {err}")

# bridge.conf: options that there are, a loopback port, and the README's
# port the same.
bridge = (source / "packaging" / "service" / "bridge.conf").read_text()
bridge_keys = set(re.findall(r"^#? ?([a-z][a-z0-9-]*) = ", bridge, re.M))
expect("bridge.conf's keys are options", bridge_keys <= options | {"watch", "quiet"},
       sorted(bridge_keys - options))
port = re.search(r'^serve = "127\.0\.0\.1:(\d+)"$', bridge, re.M)
expect("bridge.conf serves on loopback, on the README's port", port and
       f"http://127.0.0.1:{port.group(1)}/" in README, port and port.group(1))

# systemd-analyze, where it is: the unit as installed, with the program of
# this build.
analyze = shutil.which("systemd-analyze")
if analyze:
    (scratch / "preadcard-read@.service").write_text(
        unit.replace("/usr/bin/preadcard-read", os.path.abspath(program)))
    instance = str(scratch / "preadcard-read@door-1.service")
    os.symlink(scratch / "preadcard-read@.service", instance)
    done = subprocess.run([analyze, "verify", "--man=no", instance], capture_output=True,
                          text=True)
    expect("systemd-analyze verify takes the unit", done.returncode == 0 and
           "preadcard-read" not in done.stderr, done.stdout + done.stderr)
    done = subprocess.run([analyze, "security", "--offline=yes", instance],
                          capture_output=True, text=True)
    level = re.search(r"Overall exposure level for \S+: (\d+\.\d)", done.stdout + done.stderr)
    stated = re.search(r"`systemd-analyze security` gives it (\d+\.\d)", README)
    expect("the unit's exposure is at most the README's figure", level and stated and
           float(level.group(1)) <= float(stated.group(1)),
           f"{level and level.group(1)} {stated and stated.group(1)}")
else:
    print("systemd-analyze is not installed: the unit is not verified")

shutil.rmtree(scratch, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
