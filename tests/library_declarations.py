#!/usr/bin/python3
"""The README's declarations of the library's functions, for C, C#, Delphi
and VB6, say what preadcard.h declares: the same functions, each
parameter's type by reference in that language's spelling of the header's
fixed-width type, a one-byte result and stdcall; and PreadcardCardInfo's
members, in the header's order, each of the header's size. The Windows
README.txt, if given, holds the README's section as it stands.

    library_declarations.py SOURCE_DIR [README.txt...]"""
import re
import sys
from pathlib import Path

src = Path(sys.argv[1])
failures = []

header = (src / "preadcard" / "preadcard.h").read_text()
# name -> (result type, [parameter types])
declared = {}
for result, name, params in re.findall(
        r"PREADCARD_API (\w+) PREADCARD_CALL (\w+)\(([^)]*)\);", header):
    types = [] if params.strip() == "void" else [
        re.sub(r"\s*\w+$", "", p.strip()).replace(" *", "*") for p in params.split(",")]
    declared[name] = (result, types)
if len(declared) != 4:
    failures.append(f"preadcard.h: found {sorted(declared)}, expected four functions")

# The struct's members as (name, size in bytes), from the header.
C_SIZES = {"uint32_t": 4, "int32_t": 4, "uint8_t": 1, "char": 1}
struct = re.search(r"typedef struct PreadcardCardInfo \{(.*?)\} PreadcardCardInfo;", header, re.S)
members = [(name, C_SIZES[type_] * int(count or 1)) for type_, name, count in
           re.findall(r"^\s+(\w+) (\w+)(?:\[(\d+)\])?;", struct.group(1), re.M)]
size_1 = int(re.search(r"#define PREADCARD_CARD_INFO_SIZE_1 (\d+)u", header).group(1))
if sum(size for _, size in members) != size_1:
    failures.append(f"preadcard.h: the members {members} do not add up to {size_1}")

readme = (src / "README.md").read_text()
match = re.search(r"<!-- declarations[^\n]*\n(.*)<!-- /declarations -->", readme, re.S)
if not match:
    sys.exit("FAIL: README.md has no declarations section")
section = match.group(1)

# Each language's spelling of the header's types, passed by reference.
LANGUAGES = {
    "C": {
        "line": r"^ {4}(\w+) __stdcall (\w+)\((.*)\);$",
        "result": {"uint8_t": "uint8_t"},
        "param": {"int32_t*": r"int32_t \*\w+", "uint32_t*": r"uint32_t \*\w+",
                  "PreadcardCardInfo*": r"PreadcardCardInfo \*\w+"},
    },
    "C#": {
        "line": r"^ {4}static extern (\w+) (\w+)\((.*)\);$",
        "result": {"uint8_t": "byte"},
        "param": {"int32_t*": r"(out|ref) int \w+", "uint32_t*": r"(out|ref) uint \w+",
                  "PreadcardCardInfo*": r"ref PreadcardCardInfo \w+"},
        # A member: its name and size.
        "member": [(r"^ {8}public (?:u?int) (\w+);$", None),
                   (r"^ {8}\[MarshalAs\(UnmanagedType\.ByValArray, SizeConst = (\d+)\)\] "
                    r"public byte\[\] (\w+);$", "count")],
        # Each DllImport names the DLL and stdcall.
        "attribute": r'^ {4}\[DllImport\("PReadcardDll\.dll", '
                     r'CallingConvention = CallingConvention\.StdCall\)\]$',
    },
    "Delphi": {
        "line": r"^ {4}function (\w+)(?:\((.*)\))?: (\w+); stdcall; external 'PReadcardDll\.dll';$",
        "result": {"uint8_t": "Byte"},
        "param": {"int32_t*": r"var \w+: Integer", "uint32_t*": r"var \w+: Cardinal",
                  "PreadcardCardInfo*": r"var \w+: TPreadcardCardInfo"},
        "member": [(r"^ {8}(\w+): (?:Cardinal|Integer);$", None),
                   (r"^ {8}(\w+): array\[0\.\.(\d+)\] of (?:Byte|AnsiChar);$", "last")],
    },
    "VB6": {
        "line": r'^ {4}Private Declare Function (\w+) Lib "PReadcardDll\.dll" \((.*)\) As (\w+)$',
        "result": {"uint8_t": "Byte"},
        # VB6 has no unsigned type: Long carries the 32 bits.
        "param": {"int32_t*": r"ByRef \w+ As Long", "uint32_t*": r"ByRef \w+ As Long",
                  "PreadcardCardInfo*": r"ByRef \w+ As PreadcardCardInfo"},
        "member": [(r"^ {8}(\w+) As Long$", None),
                   (r"^ {8}(\w+)\(0 To (\d+)\) As Byte$", "last")],
    },
}


def parsed(language, line):
    """(name, result, [parameters]) of one declaration line, or None."""
    m = re.match(LANGUAGES[language]["line"], line)
    if not m:
        return None
    if language in ("C", "C#"):
        result, name, params = m.groups()
    else:
        name, params, result = m.groups()
    params = params or ""
    return name, result, [p.strip() for p in re.split(r"[,;]", params) if p.strip()]


for language, rules in LANGUAGES.items():
    found = {}
    for line in section.splitlines():
        declaration = parsed(language, line)
        if declaration:
            found[declaration[0]] = declaration[1:]
    if set(found) != set(declared):
        failures.append(f"{language}: declares {sorted(found)}, preadcard.h {sorted(declared)}")
    for name, (result, params) in found.items():
        if name not in declared:
            continue
        want_result, want_params = declared[name]
        if rules["result"].get(want_result) != result:
            failures.append(f"{language} {name}: returns {result}, the header {want_result}")
        if params == ["void"]:
            params = []
        if len(params) != len(want_params):
            failures.append(f"{language} {name}: {len(params)} parameters, the header "
                            f"{len(want_params)}")
            continue
        for got, want in zip(params, want_params):
            if not re.fullmatch(rules["param"][want], got):
                failures.append(f"{language} {name}: parameter '{got}' for the header's {want}")
    if "attribute" in rules:
        attributes = len(re.findall(rules["attribute"], section, re.M))
        if attributes != len(declared):
            failures.append(f"{language}: {attributes} DllImport lines with stdcall, "
                            f"expected {len(declared)}")

def struct_members(rules):
    """(name, size) of each member line in the language's spelling."""
    found = []
    for line in section.splitlines():
        for pattern, form in rules["member"]:
            m = re.match(pattern, line)
            if not m:
                continue
            if form is None:
                found.append((m.group(1), 4))
            elif form == "count":
                found.append((m.group(2), int(m.group(1))))
            else:
                found.append((m.group(1), int(m.group(2)) + 1))
    return found


def plain(name):
    return name.replace("_", "").lower()


for language, rules in LANGUAGES.items():
    if "member" not in rules:
        continue  # C takes preadcard.h itself
    found = struct_members(rules)
    if [(plain(n), size) for n, size in found] != [(plain(n), size) for n, size in members]:
        failures.append(f"{language}: PreadcardCardInfo's members {found}, the header's {members}")

for path in sys.argv[2:]:
    text = Path(path).read_bytes().decode("utf-8-sig").replace("\r\n", "\n")
    if section not in text:
        failures.append(f"{path} does not hold README.md's declarations section as it stands")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print(f"the README declares {', '.join(sorted(declared))} as preadcard.h does, in "
          f"{', '.join(LANGUAGES)}")
sys.exit(1 if failures else 0)
