#!/usr/bin/python3
"""The README's examples of calling the library, taken as they stand and run
against the built Linux library's simulated reader: the Python (ctypes)
example; the C example; and the C# declarations, compiled by Mono's mcs
into a small program and run by mono, with the library mapped in for
PReadcardDll.dll. Each reads a card number, and a card with a 7-byte UID is
refused with its UID and reason, as ReadIdCardInfo gives them.

    readme_examples.py SOURCE_DIR LIBRARY_DIR BUILD_DIR"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

src, library_dir, build_dir = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
readme = (src / "README.md").read_text()
failures = []
work = Path(tempfile.mkdtemp(prefix="zelvik-readme-"))
CARD = "sim:C31BA204"
SEVEN = "sim:uid:04112233445566"


def run(args, reader, **kwargs):
    env = dict(os.environ, PREADCARD_READER=reader, LD_LIBRARY_PATH=str(library_dir))
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60, **kwargs)


def expect(what, done, output):
    if done.returncode not in (0, 3) or done.stdout.strip() != output:
        failures.append(f"{what}: status {done.returncode}, printed {done.stdout!r}, "
                        f"expected {output!r}; {done.stderr[-800:]}")


# Python.
python = re.search(r"<!-- python-example -->\n```python\n(.*?)```\n<!-- /python-example -->",
                   readme, re.S)
(work / "example.py").write_text(python.group(1))
expect("Python, a card", run([sys.executable, work / "example.py"], CARD),
       "C31BA204 (UID 04 A2 1B C3) from simulated reader")
expect("Python, a 7-byte UID", run([sys.executable, work / "example.py"], SEVEN),
       "not read: outcome 2, reason 1, UID 04 11 22 33 44 55 66")

# Python again: readers by handles, after the first example's definitions.
handles = re.search(r"<!-- python-handles-example -->\n```python\n(.*?)```\n"
                    r"<!-- /python-handles-example -->", readme, re.S)
(work / "handles.py").write_text(python.group(1) + handles.group(1))
for reader, said in [(CARD, "C31BA204"),
                     (SEVEN, "not read: a UID of 7 bytes (double size), not 4")]:
    done = run([sys.executable, work / "handles.py"], reader)
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or lines[-1:] != [f"simulated reader ({reader}): {said}"]:
        failures.append(f"Python, handles, {reader}: status {done.returncode}, printed "
                        f"{done.stdout!r}; {done.stderr[-800:]}")

# C.
c_source = re.search(r"### On Linux: C and Python.*?```c\n(.*?)```", readme, re.S).group(1)
(work / "client.c").write_text(c_source)
built = subprocess.run(["cc", "-Wall", "-Werror", "-I", str(src / "preadcard"), "-o",
                        str(work / "client"), str(work / "client.c"), "-L", str(library_dir),
                        "-lpreadcard"], capture_output=True, text=True)
if built.returncode != 0:
    failures.append(f"C: {built.stderr}")
else:
    expect("C, a card", run([work / "client"], CARD), "C31BA204 from simulated reader")

# C again, built as the README says with pkg-config, against an install under
# a prefix of its own (cmake --install --prefix, as *From source* does), and
# once more after that tree was moved: preadcard.pc names no fixed prefix.
install = subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(work / "opt")],
                         capture_output=True, text=True)
pc_line = re.search(r"`(cc client\.c \$\(pkg-config --cflags --libs preadcard\))`", readme)
if install.returncode != 0 or not pc_line:
    failures.append(f"install under a prefix: {install.stdout}{install.stderr}")
else:
    for prefix in (work / "opt", work / "moved"):
        if prefix.name == "moved":
            (work / "opt").rename(prefix)
        pkgconfig = next(prefix.glob("lib*/pkgconfig"))
        built = subprocess.run(["sh", "-c", pc_line.group(1) + " -Wall -Werror -o client-pc"],
                               cwd=work, capture_output=True, text=True,
                               env=dict(os.environ, PKG_CONFIG_PATH=str(pkgconfig)))
        if built.returncode != 0:
            failures.append(f"C through pkg-config under {prefix.name}: {built.stderr}")
            continue
        expect(f"C through pkg-config under {prefix.name}", subprocess.run(
            [work / "client-pc"], env=dict(os.environ, PREADCARD_READER=CARD,
                                           LD_LIBRARY_PATH=str(pkgconfig.parent)),
            capture_output=True, text=True, timeout=60), "C31BA204 from simulated reader")

# C#: the declarations as the README shows them, in a class of a program.
declarations = re.search(r"C# \(P/Invoke\):\n\n(.*?)\n\nSet Size", readme, re.S).group(1)
# The handles' functions too: a reader opened by its own setting, listed,
# read by its entry's setting, and the library's words.
handles = """
    static string Text(byte[] bytes) {
        return Encoding.UTF8.GetString(bytes, 0, Array.IndexOf(bytes, (byte)0));
    }

    static void Handles() {
        IntPtr handle;
        int port;
        byte opened = PreadcardOpen(Encoding.UTF8.GetBytes("sim:44332211\\0"), out handle, out port);
        PreadcardReaderEntry[] entries = new PreadcardReaderEntry[2];
        uint count = (uint)entries.Length;
        int reason;
        byte listed = PreadcardListReaders(handle, entries,
            (uint)Marshal.SizeOf(typeof(PreadcardReaderEntry)), ref count, out reason);
        PreadcardCardInfo one = new PreadcardCardInfo();
        one.Size = (uint)Marshal.SizeOf(typeof(PreadcardCardInfo));
        byte read = PreadcardRead(handle, Encoding.UTF8.GetBytes(Text(entries[0].Setting) + "\\0"),
            ref one);
        byte closed = PreadcardClose(handle);
        Console.WriteLine(string.Format("{0} {1} {2} {3} {4} {5} {6} {7:X8} {8} [{9}] {10}",
            opened, port, listed, count, Text(entries[0].Setting), entries[0].State, read,
            one.CardNumber, closed, Marshal.PtrToStringAnsi(PreadcardReasonText(1)),
            Marshal.SizeOf(typeof(PreadcardReaderEntry))));
    }
"""
(work / "Program.cs").write_text("""using System;
using System.Runtime.InteropServices;
using System.Text;

static class Program {
""" + declarations + handles + """

    static int Main() {
        Handles();
        int port;
        if (GetReadCardPort(out port) == 0) return 4;
        uint card, extra;
        byte read = ReadIdCard(out card, out extra);
        PreadcardCardInfo info = new PreadcardCardInfo();
        info.Size = (uint)Marshal.SizeOf(typeof(PreadcardCardInfo));
        byte readInfo = ReadIdCardInfo(ref info);
        CloseReadCardPort();
        string reader = Encoding.UTF8.GetString(info.Reader, 0, Array.IndexOf(info.Reader, (byte)0));
        Console.WriteLine(string.Format("{0} {1:X8} {2} {3} {4} {5} {6} {7:X8} {8} {9} {10}",
            read, card, extra, readInfo, info.Size, info.Outcome, info.Reason, info.CardNumber,
            BitConverter.ToString(info.Uid, 0, (int)info.UidLength), info.Backend, reader));
        return read != 0 ? 0 : 3;
    }
}
""")
built = subprocess.run(["mcs", "-out:" + str(work / "Program.exe"), str(work / "Program.cs")],
                       capture_output=True, text=True)
if built.returncode != 0:
    failures.append(f"C#: mcs: {built.stdout}{built.stderr}")
else:
    # Mono's map from the Windows DLL's name to the Linux library.
    (work / "Program.exe.config").write_text(
        '<configuration><dllmap dll="PReadcardDll.dll" target="%s"/></configuration>\n'
        % (library_dir / "libpreadcard.so.1"))
    handles_line = ("1 1 1 1 sim:44332211 2 1 44332211 1 "
                    "[a UID of 7 bytes (double size), not 4] 1040\n")
    expect("C#, a card", run(["mono", work / "Program.exe"], CARD), handles_line +
           "1 C31BA204 4 1 296 0 0 C31BA204 04-A2-1B-C3 3 simulated reader")
    expect("C#, a 7-byte UID", run(["mono", work / "Program.exe"], SEVEN), handles_line +
           "0 00000000 7 0 296 2 1 00000000 04-11-22-33-44-55-66 3 simulated reader")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print("the README's Python, C and C# examples read through the library as it says")
sys.exit(1 if failures else 0)
