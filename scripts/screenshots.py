#!/usr/bin/python3
"""Takes a screenshot of every view and dialog of the running program, as a
user reaches them: finds each control over the AT-SPI bus, clicks it with
xdotool and shoots the screen with imagemagick.
  screenshots.py PID OUTDIR PREFIX"""
import os
import subprocess
import sys
import time

import pyatspi

pid, out, prefix = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def app():
    for _ in range(300):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                return a
        time.sleep(0.1)
    sys.exit("the program is not on the accessibility bus")


def find(root, name, roles, depth=0):
    if root is None or depth > 40:
        return None
    try:
        if root.name == name and root.getRoleName() in roles and root.getState().contains(pyatspi.STATE_SHOWING):
            return root
        for i in range(root.childCount):
            hit = find(root.getChildAtIndex(i), name, roles, depth + 1)
            if hit is not None:
                return hit
    except Exception:
        pass
    return None


def click(name, roles=("push button", "check box", "toggle button", "menu item", "menu")):
    for _ in range(50):
        node = find(app(), name, roles)
        if node is not None:
            e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2),
                            "click", "1"], check=True)
            time.sleep(1.5)
            return
        time.sleep(0.2)
    sys.exit(f"no control named {name!r}")


def key(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)
    time.sleep(1.0)


def shot(name):
    path = os.path.join(out, f"{prefix}-{name}.png")
    subprocess.run(["import", "-window", "root", path], check=True)
    print(path)


app()
time.sleep(2)
shot("file-selection")
click("New")
shot("format-editor")
key("Escape")
click("Settings", ("check box", "toggle button", "push button"))
shot("settings")
click("File Selection", ("check box", "toggle button", "push button"))
click("Count Files", ("push button",))
time.sleep(4)
shot("report")
click("Export Report")
shot("export")
key("Escape")
click("Print Report")
time.sleep(2)
shot("print-preview")
key("Escape")
click("Help")
click("About ", ("menu item",))
shot("about")
key("Escape")
click("Help")
key("Down", "Return")
time.sleep(1)
shot("help")
