#!/usr/bin/python3
"""The release is declared once, in CMakeLists.txt (project(VERSION) and
ZELVIK_RELEASE_DATE); the build takes it from there. What must stay written
by hand repeats it, and fails here when a copy differs:
- debian/changelog's top entry: its version, and its date;
- the package and file names in README.md (zelvik_V_amd64.deb,
  zelvik-V-win64.zip, ...);
- preadcard.h's PREADCARD_VERSION_MAJOR, _MINOR and _PATCH, the library's
  MAJOR.MINOR.PATCH.

    version_copies.py SOURCE_DIR"""
import re
import sys
from datetime import datetime
from pathlib import Path

src = Path(sys.argv[1])
cmake = (src / "CMakeLists.txt").read_text()
version = re.search(r"^project\(zelvik VERSION ([0-9.]+)", cmake, re.M).group(1)
date = re.search(r"^set\(ZELVIK_RELEASE_DATE ([0-9-]+)\)", cmake, re.M).group(1)
failures = []

changelog = (src / "packaging/debian/changelog").read_text()
top = re.match(r"zelvik \(([^)]+)\)", changelog)
if not top or top.group(1) != version:
    failures.append(f"debian/changelog's top entry is {top and top.group(1)}, not {version}")
trailer = re.search(r"^ -- .*>  (.+)$", changelog, re.M)
if not trailer or datetime.strptime(trailer.group(1), "%a, %d %b %Y %H:%M:%S %z").strftime(
        "%Y-%m-%d") != date:
    failures.append(f"debian/changelog's top entry is dated {trailer and trailer.group(1)}, "
                    f"not {date}")

readme = (src / "README.md").read_text()
names = re.findall(r"\b(?:zelvik|libpreadcard1|libpreadcard-dev)[_-]([0-9]+(?:\.[0-9]+)+)[_-]",
                   readme)
if not names:
    failures.append("README.md names no package with its version")
for name in names:
    if name != version:
        failures.append(f"README.md names version {name} of a package, not {version}")

header = (src / "preadcard/preadcard.h").read_text()
parts = [re.search(r"^#define PREADCARD_VERSION_%s (\d+)$" % part, header, re.M)
         for part in ("MAJOR", "MINOR", "PATCH")]
if not all(parts):
    failures.append("preadcard.h lacks PREADCARD_VERSION_MAJOR, _MINOR or _PATCH")
elif ".".join(p.group(1) for p in parts) != ".".join(version.split(".")[:3]):
    failures.append(f"preadcard.h's PREADCARD_VERSION_* is {'.'.join(p.group(1) for p in parts)}, "
                    f"not {'.'.join(version.split('.')[:3])}")

for failure in failures:
    print("FAIL:", failure)
print(f"version {version} of {date}: {len(names)} copies in README.md, and debian/changelog")
sys.exit(1 if failures else 0)
