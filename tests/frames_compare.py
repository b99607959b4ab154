#!/usr/bin/python3
"""The Linux window's frame lines and edges lie where the Windows window's do,
within one pixel: each group box's top, bottom, left and right line, each
button's outer edge, and the focused button's focus rectangle, measured the
same way in both screenshots (not pixel for pixel: the fonts' rasterisers
and Windows' theme differ). The controls' places come from the window's
table, ui/window_layout.h.

    frames_compare.py LINUX.png WINDOWS.png SOURCE_DIR [FOCUSED_BUTTON]"""
import re
import subprocess
import sys
from pathlib import Path

linux_png, windows_png, src = sys.argv[1], sys.argv[2], Path(sys.argv[3])
focused = sys.argv[4] if len(sys.argv) > 4 else "btn6"

table = (src / "ui" / "window_layout.h").read_text()
controls = {name: (kind, *map(int, box)) for name, kind, *box in re.findall(
    r'\{"(\w+)", ControlKind::(\w+), kNoParent, (\d+), (\d+), (\d+), (\d+),', table)}


class Picture:
    def __init__(self, path):
        self.width, self.height = map(int, subprocess.check_output(
            ["identify", "-format", "%w %h", path]).split())
        self.rgb = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
        self.background = self.at(2, 2)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def first(self, points, test):
        """The index of the first point that passes `test`, or None."""
        return next((n for n, (x, y) in enumerate(points) if test(self.at(x, y))), None)

    def edge(self, points):
        return self.first(points, lambda colour: colour != self.background)

    def dark(self, points):
        return self.first(points, lambda colour: sum(colour) < 3 * 64)


def measure(picture):
    """Name -> position of each line and edge, in window pixels."""
    found = {}
    for name, (kind, left, top, width, height) in controls.items():
        if kind not in ("GroupBox", "Button"):
            continue
        right, bottom = left + width - 1, top + height - 1
        # A column and a row clear of captions, labels and fields.
        column = right - 30 if kind == "GroupBox" else left + 10
        row = bottom - 15 if kind == "GroupBox" else top + 10
        down = picture.edge([(column, y) for y in range(top - 3, top + 20)])
        up = picture.edge([(column, y) for y in range(bottom + 3, bottom - 20, -1)])
        rightward = picture.edge([(x, row) for x in range(left - 3, left + 20)])
        leftward = picture.edge([(x, row) for x in range(right + 3, right - 20, -1)])
        found[f"{name} top"] = None if down is None else top - 3 + down
        found[f"{name} bottom"] = None if up is None else bottom + 3 - up
        found[f"{name} left"] = None if rightward is None else left - 3 + rightward
        found[f"{name} right"] = None if leftward is None else right + 3 - leftward
        if name == focused:
            # The dotted rectangle: the first dark pixel inside the edge, on
            # two neighbouring rows or columns (a dot falls on every other).
            xs = [picture.dark([(x, y) for x in range(left + 1, left + width // 4)])
                  for y in (top + 12, top + 13)]
            ys = [picture.dark([(x, y) for y in range(top + 1, top + height // 4)])
                  for x in (left + 12, left + 13)]
            xs = [x for x in xs if x is not None]
            ys = [y for y in ys if y is not None]
            found[f"{name} focus left"] = left + 1 + min(xs) if xs else None
            found[f"{name} focus top"] = top + 1 + min(ys) if ys else None
    return found


linux, windows = measure(Picture(linux_png)), measure(Picture(windows_png))
failures = 0
for what in linux:
    a, b = linux[what], windows[what]
    if a is None or b is None or abs(a - b) > 1:
        print(f"FAIL: {what}: Linux {a}, Windows {b}")
        failures += 1
if not failures:
    print(f"{len(linux)} frame lines and edges lie within one pixel of Windows'")
    print(", ".join(f"{what} {linux[what]}/{windows[what]}" for what in linux))
sys.exit(1 if failures else 0)
