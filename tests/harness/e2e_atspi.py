#!/usr/bin/python3
"""Drives the real zelvik through AT-SPI, as a screen reader would: presses
its buttons through the accessibility action interface and reads every text
back. Usage: e2e_atspi.py PID sim|read|pcsc|nfc"""
import sys
import time

import pyatspi
from gi.repository import GLib

FIELDS = ["10进制(ABA正码)", "16进制(曼彻斯特正码)", "10进制(ABA反码)", "16进制(曼彻斯特反码)"]
BUTTONS = ["打开端口", "关闭端口", "读取卡号"]


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(300):
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.05)
    sys.exit(f"FAIL: no accessible application for pid {pid}")


class Window:
    def __init__(self, app):
        nodes = list(walk(app))
        self.buttons = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        self.fields = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_TEXT}
        status = [n for n in nodes if n.getRole() == pyatspi.ROLE_STATUS_BAR]
        check(sorted(self.buttons) == sorted(BUTTONS), f"buttons {sorted(self.buttons)}")
        check(sorted(self.fields) == sorted(FIELDS), f"fields {sorted(self.fields)}")
        check(len(status) == 1, "one status line")
        self.status = status[0]
        self.announced = []
        pyatspi.Registry.registerEventListener(
            lambda e: self.announced.append(e.source.name)
            if e.source.getRole() == pyatspi.ROLE_STATUS_BAR else None,
            "object:property-change:accessible-name")

    def press(self, caption):
        action = self.buttons[caption].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))

    def texts(self):
        values = []
        for name in FIELDS:
            text = self.fields[name].queryText()
            values.append(text.getText(0, text.characterCount))
        return values

    def status_text(self):
        return self.status.name

    def wait_announced(self, text):
        context = GLib.MainContext.default()
        deadline = time.time() + 5
        while text not in self.announced and time.time() < deadline:
            context.iteration(False)
            time.sleep(0.01)
        check(text in self.announced, f"status change to {text!r} announced ({self.announced})")


failures = 0


def check(condition, what):
    global failures
    if not condition:
        failures += 1
        print(f"FAIL: {what}")


def expect(window, status, fields):
    # An action is carried out by the application's event loop, after the
    # call returns: wait for the outcome.
    deadline = time.time() + 5
    while (window.status_text(), window.texts()) != (status, fields) and time.time() < deadline:
        time.sleep(0.02)
    check(window.status_text() == status, f"status {window.status_text()!r}, expected {status!r}")
    check(window.texts() == fields, f"fields {window.texts()}, expected {fields}")


EMPTY = ["", "", "", ""]


def sim(window):
    expect(window, "", EMPTY)
    window.press("读取卡号")
    expect(window, "读取卡号失败", EMPTY)
    window.wait_announced("读取卡号失败")
    window.press("打开端口")
    expect(window, "端口打开成功: 1", EMPTY)
    window.press("读取卡号")
    expect(window, "读取卡号成功", ["2712847316", "A1B2C3D4", "3569595041", "D4C3B2A1"])
    window.press("关闭端口")
    expect(window, "端口关闭成功", ["2712847316", "A1B2C3D4", "3569595041", "D4C3B2A1"])
    window.press("读取卡号")
    expect(window, "读取卡号失败", EMPTY)


def read(window):
    """Opens the port and reads the simulated card once, and leaves the
    window so."""
    window.press("打开端口")
    expect(window, "端口打开成功: 1", EMPTY)
    window.press("读取卡号")
    expect(window, "读取卡号成功", ["2712847316", "A1B2C3D4", "3569595041", "D4C3B2A1"])


def press_until(window, caption, status, patience=15):
    """Presses until the status says `status`: pcscd may still be starting,
    or not have seen the card yet."""
    deadline = time.time() + patience
    while True:
        before = window.status_text()
        window.press(caption)
        settle = time.time() + 2
        while window.status_text() == before and time.time() < settle:
            time.sleep(0.02)
        if window.status_text() == status or time.time() > deadline:
            return
        time.sleep(0.2)


def pcsc(window):
    press_until(window, "打开端口", "端口打开成功: 1")
    expect(window, "端口打开成功: 1", EMPTY)
    press_until(window, "读取卡号", "读取卡号成功")
    # UID 04 A2 1B C3: the second box's hex is the UID as readers print it.
    expect(window, "读取卡号成功", ["3273368068", "C31BA204", "77732803", "04A21BC3"])


def nfc(window):
    press_until(window, "打开端口", "端口打开成功: 101")
    press_until(window, "读取卡号", "读取卡号成功")
    # The same card as through PC/SC, the same four texts.
    expect(window, "读取卡号成功", ["3273368068", "C31BA204", "77732803", "04A21BC3"])


def main():
    pid, scenario = int(sys.argv[1]), sys.argv[2]
    window = Window(find_app(pid))
    {"sim": sim, "read": read, "pcsc": pcsc, "nfc": nfc}[scenario](window)
    if failures:
        sys.exit(1)
    print("PASS")


main()
