#!/usr/bin/python3
"""The failure numbers that the README, zelvik(1) and preadcard(7) explain are
the ones that preadcard.h declares: each number in each table, none more, and
each row about its own failure (a number moved in one place and not in the
others fails here). The library's own words for each (PreadcardPortText)
speak of the same, and every row holds them; so does every reason's row in
the README and preadcard(7) (PreadcardReasonText). The Windows README
explains those of the Windows build, which has no libnfc.

    port_values_docs.py SOURCE_DIR LIBRARY"""
import ctypes
import re
import sys
from pathlib import Path

src = Path(sys.argv[1])
library = ctypes.CDLL(sys.argv[2])
for name in ("PreadcardPortText", "PreadcardReasonText"):
    getattr(library, name).restype = ctypes.c_char_p
    getattr(library, name).argtypes = [ctypes.c_int32]


def plain(text):
    """A row's text as a reader sees it: no Markdown or roff markup, one
    space between words, lower case."""
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("`", "")
    text = re.sub(r"^\.[A-Z]{1,2} ", "", text, flags=re.M)
    return " ".join(text.split()).lower()

# What each failure's row must speak of, whatever its wording.
SUBJECT = {
    "NO_SERVICE": "not running",
    "NO_READER": "reader is connected",
    "NO_MATCHING_READER": "name contains",
    "PCSC_ERROR": "other PC/SC error",
    "NO_BACKEND": "no reader backend",
    "NO_NFC_DEVICE": "finds no device",
    "NFC_DEVICE_FAILED": "does not open",
    "NFC_UNAVAILABLE": "could not start",
    "SERVICE_REFUSED": "refused this program",
}

# The same in the Windows README's Chinese section.
SUBJECT_ZH = {
    "NO_SERVICE": "服务未运行",
    "NO_READER": "未连接读卡器",
    "NO_MATCHING_READER": "没有名称包含",
    "PCSC_ERROR": "其他PC/SC错误",
    "NO_BACKEND": "读卡器后端不存在",
    "SERVICE_REFUSED": "拒绝了本程序",
}

header = (src / "preadcard" / "preadcard.h").read_text()
# The port values: the header's first enum.
port_enum = header.split("enum {", 1)[1].split("};", 1)[0]
declared = {int(value): name for name, value in
            re.findall(r"PREADCARD_(\w+) = (-?\d+)", port_enum) if int(value) < 1}
failures = []
if set(declared.values()) != set(SUBJECT):
    failures.append(f"preadcard.h declares {sorted(declared.values())}; this test knows "
                    f"{sorted(SUBJECT)}: say what the new failure's rows speak of")


def readme_rows(text):
    return {int(n): row for n, row in re.findall(r"^\| (-\d+) \| (.*)$", text, re.M)}


def man_rows(text):
    section = text.split(".SH FAILURE NUMBERS", 1)[1].split("\n.SH", 1)[0]
    rows = {}
    for item in section.split(".TP\n")[1:]:
        first, _, rest = item.partition("\n")
        number = re.fullmatch(r"\.B \\-(\d+)", first)
        if number:
            rows[-int(number.group(1))] = re.sub(r"^\.\w+ ", "", rest, flags=re.M)
    return rows


def windows_rows(text):
    return {int(n): row for n, row in re.findall(r"^\| (-\d+) \| (.*)$", text, re.M)}


def chinese_rows(text):
    section = text.split("中文说明", 1)[1].split("\nUsing it\n", 1)[0]
    return {int(n): row for n, row in
            re.findall(r"^  (-\d+)  (.*(?:\n      .*)*)", section, re.M)}


everywhere = set(declared)
windows = {number for number, name in declared.items() if "NFC" not in name}
docs = {
    "README.md": (readme_rows((src / "README.md").read_text()), everywhere),
    "zelvik(1)": (man_rows((src / "packaging/man/zelvik.1.in").read_text()), everywhere),
    "preadcard(7)": (man_rows((src / "packaging/man/preadcard.7.in").read_text()), everywhere),
    "README.txt for Windows": (
        windows_rows((src / "packaging/windows/README.txt").read_text()), windows),
}
windows_text = (src / "packaging/windows/README.txt").read_text(encoding="utf-8-sig")
zh_rows = chinese_rows(windows_text)
if set(zh_rows) != windows:
    failures.append(f"README.txt's Chinese section explains {sorted(zh_rows)}, the Windows build "
                    f"has {sorted(windows)}")
for number, row in zh_rows.items():
    name = declared.get(number)
    if name in SUBJECT_ZH and SUBJECT_ZH[name] not in "".join(row.split()):
        failures.append(f"README.txt's Chinese section: {number} should be PREADCARD_{name} "
                        f"('{SUBJECT_ZH[name]}'), reads: {''.join(row.split())[:40]}")
for doc, (rows, expected) in docs.items():
    if set(rows) != expected:
        failures.append(f"{doc} explains {sorted(rows)}, preadcard.h declares {sorted(expected)}")
    for number, row in rows.items():
        name = declared.get(number)
        if name in SUBJECT and SUBJECT[name].lower() not in " ".join(row.split()).lower():
            failures.append(f"{doc}: {number} should be PREADCARD_{name} "
                            f"('{SUBJECT[name]}'), reads: {' '.join(row.split())[:80]}")

# The library's words: each row holds them whole.
for number, name in declared.items():
    words = library.PreadcardPortText(number).decode()
    if name in SUBJECT and SUBJECT[name].lower() not in words.lower():
        failures.append(f"PreadcardPortText({number}) should speak of '{SUBJECT[name]}', "
                        f"reads: {words}")
    for doc, (rows, _) in docs.items():
        if number in rows and words.lower() not in plain(rows[number]):
            failures.append(f"{doc}: {number} does not hold the library's words '{words}', "
                            f"reads: {plain(rows[number])[:100]}")
# The values of a reader in use: a PC/SC reader's number (1 to 100, the
# simulated reader's 1 among them), the libnfc device's 101; past them,
# and every failure value not declared, a value unknown to the library.
for number, speaks_of in [(1, "number in the list"), (2, "number in the list"),
                          (100, "number in the list"), (101, "libnfc device answered"),
                          (102, "unknown"), (0, "unknown"), (-99, "unknown")]:
    words = library.PreadcardPortText(number).decode()
    if speaks_of not in words:
        failures.append(f"PreadcardPortText({number}) should speak of '{speaks_of}', "
                        f"reads: {words}")

# The reasons, by their numbers in preadcard.h.
reasons = {int(value): name for name, value in
           re.findall(r"PREADCARD_REASON_(\w+) = (\d+)", header)}
reason_docs = {
    "README.md": {int(n): row for n, row in re.findall(
        r"^\| (\d+) \| (.*) \|$",
        (src / "README.md").read_text().split("### Reasons", 1)[1].split("\n#", 1)[0], re.M)},
    "preadcard(7)": {int(n): row for n, row in re.findall(
        r"^\.TP\n\.B (\d+)\n(.*)$",
        (src / "packaging/man/preadcard.7.in").read_text().split(".SH REASONS", 1)[1]
        .split("\n.SH", 1)[0], re.M)},
}
for doc, rows in reason_docs.items():
    if set(rows) != set(reasons):
        failures.append(f"{doc} explains the reasons {sorted(rows)}, preadcard.h declares "
                        f"{sorted(reasons)}")
    for number, row in rows.items():
        words = library.PreadcardReasonText(number).decode()
        if words.lower() not in plain(row):
            failures.append(f"{doc}: reason {number} reads '{row}', the library says '{words}'")
if "unknown" not in library.PreadcardReasonText(99).decode():
    failures.append("PreadcardReasonText(99) does not say it is unknown")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
