#!/usr/bin/python3
"""The README's declarations of the library's functions, for C, C#, Delphi
and VB6, say what preadcard.h declares: the same functions, each
parameter's type in that language's spelling of the header's type (a
pointer by reference, a handle as a pointer-sized value, text as bytes),
the header's result (a byte, or a pointer to text) and stdcall; and the
members of PreadcardCardInfo and PreadcardReaderEntry, in the header's
order, each of the header's size. The Windows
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
        r"PREADCARD_API (const char \*|\w+) ?PREADCARD_CALL (\w+)\(([^)]*)\);", header):
    types = [] if params.strip() == "void" else [
        re.sub(r"\s*\w+$", "", p.strip()).replace(" *", "*") for p in params.split(",")]
    declared[name] = (result.replace(" *", "*"), types)
if len(declared) != 13:
    failures.append(f"preadcard.h: found {sorted(declared)}, expected thirteen functions")

# Each struct's members as (name, size in bytes), from the header.
C_SIZES = {"uint32_t": 4, "int32_t": 4, "uint8_t": 1, "char": 1}
STRUCTS = {"PreadcardCardInfo": "PREADCARD_CARD_INFO_SIZE_1",
           "PreadcardReaderEntry": "PREADCARD_READER_ENTRY_SIZE_1"}
members = {}
for struct_name, size_name in STRUCTS.items():
    struct = re.search(r"typedef struct %s \{(.*?)\} %s;" % (struct_name, struct_name), header,
                       re.S)
    members[struct_name] = [(name, C_SIZES[type_] * int(count or 1)) for type_, name, count in
                            re.findall(r"^\s+(\w+) (\w+)(?:\[(\d+)\])?;", struct.group(1), re.M)]
    size_1 = int(re.search(r"#define %s (\d+)u" % size_name, header).group(1))
    if sum(size for _, size in members[struct_name]) != size_1:
        failures.append(f"preadcard.h: the members {members[struct_name]} do not add up to "
                        f"{size_1}")

readme = (src / "README.md").read_text()
match = re.search(r"<!-- declarations[^\n]*\n(.*)<!-- /declarations -->", readme, re.S)
if not match:
    sys.exit("FAIL: README.md has no declarations section")
section = match.group(1)

# Each language's spelling of the header's types, passed by reference.
LANGUAGES = {
    "C": {
        "line": r"^ {4}(const char \*|\w+) ?__stdcall (\w+)\((.*)\);$",
        "result": {"uint8_t": "uint8_t", "const char*": "const char *"},
        "param": {"int32_t*": r"int32_t \*\w+", "uint32_t*": r"uint32_t \*\w+",
                  "PreadcardCardInfo*": r"PreadcardCardInfo \*\w+",
                  "const char*": r"const char \*\w+",
                  "PreadcardReader**": r"PreadcardReader \*\*\w+",
                  "PreadcardReader*": r"PreadcardReader \*\w+",
                  "PreadcardReaderEntry*": r"PreadcardReaderEntry \*\w+",
                  "uint32_t": r"uint32_t \w+", "int32_t": r"int32_t \w+"},
    },
    "C#": {
        "line": r"^ {4}static extern (\w+) (\w+)\((.*)\);$",
        # Text comes back as IntPtr: a string result would be freed by the
        # marshaller.
        "result": {"uint8_t": "byte", "const char*": "IntPtr"},
        "param": {"int32_t*": r"(out|ref) int \w+", "uint32_t*": r"(out|ref) uint \w+",
                  "PreadcardCardInfo*": r"ref PreadcardCardInfo \w+",
                  "const char*": r"byte\[\] \w+",
                  "PreadcardReader**": r"out IntPtr \w+", "PreadcardReader*": r"IntPtr \w+",
                  "PreadcardReaderEntry*": r"\[In\]\[Out\] PreadcardReaderEntry\[\] \w+",
                  "uint32_t": r"uint \w+", "int32_t": r"int \w+"},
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
        "result": {"uint8_t": "Byte", "const char*": "PAnsiChar"},
        "param": {"int32_t*": r"var \w+: Integer", "uint32_t*": r"var \w+: Cardinal",
                  "PreadcardCardInfo*": r"var \w+: TPreadcardCardInfo",
                  "const char*": r"\w+: PAnsiChar",
                  "PreadcardReader**": r"var \w+: Pointer", "PreadcardReader*": r"\w+: Pointer",
                  "PreadcardReaderEntry*": r"var \w+: TPreadcardReaderEntry",
                  "uint32_t": r"\w+: Cardinal", "int32_t": r"\w+: Integer"},
        "member": [(r"^ {8}(\w+): (?:Cardinal|Integer);$", None),
                   (r"^ {8}(\w+): array\[0\.\.(\d+)\] of (?:Byte|AnsiChar);$", "last")],
    },
    "VB6": {
        "line": r'^ {4}Private Declare Function (\w+) Lib "PReadcardDll\.dll" \((.*)\) As (\w+)$',
        # VB6 has no unsigned type: Long carries the 32 bits, and pointers.
        "result": {"uint8_t": "Byte", "const char*": "Long"},
        "param": {"int32_t*": r"ByRef \w+ As Long", "uint32_t*": r"ByRef \w+ As Long",
                  "PreadcardCardInfo*": r"ByRef \w+ As PreadcardCardInfo",
                  "const char*": r"ByVal \w+ As Long",
                  "PreadcardReader**": r"ByRef \w+ As Long", "PreadcardReader*": r"ByVal \w+ As Long",
                  "PreadcardReaderEntry*": r"ByRef \w+ As PreadcardReaderEntry",
                  "uint32_t": r"ByVal \w+ As Long", "int32_t": r"ByVal \w+ As Long"},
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

# Where each language's struct begins and ends.
BLOCKS = {
    "C#": (r"^ {4}struct %s \{$", r"^ {4}\}$"),
    "Delphi": (r"^ {6}T%s = packed record$", r"^ {6}end;$"),
    "VB6": (r"^ {4}Private Type %s$", r"^ {4}End Type$"),
}


def struct_members(language, rules, struct_name):
    """(name, size) of each member line of the struct in the language's spelling."""
    found = []
    start, end = BLOCKS[language]
    lines = section.splitlines()
    begin = [i for i, line in enumerate(lines) if re.match(start % struct_name, line)]
    if not begin:
        return None
    block = []
    for line in lines[begin[0] + 1:]:
        if re.match(end, line):
            break
        block.append(line)
    for line in block:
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
    for struct_name, want in members.items():
        found = struct_members(language, rules, struct_name)
        if found is None:
            failures.append(f"{language}: no {struct_name}")
        elif [(plain(n), size) for n, size in found] != [(plain(n), size) for n, size in want]:
            failures.append(f"{language}: {struct_name}'s members {found}, the header's {want}")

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
