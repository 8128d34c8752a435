#!/usr/bin/python3
"""Takes a screenshot of every view and dialog of the running program, as a
user reaches them: finds each control over the AT-SPI bus, clicks it with
xdotool and shoots the screen with imagemagick.
  screenshots.py OUTDIR SIZE PID  (SIZE as 1280x800: the window is made that
  size first)"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "check"))
from atspi_app import application  # noqa: E402

out, prefix, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
width, height = prefix.split("x")
try:
    subprocess.run(["xdotool", "search", "--sync", "--pid", str(pid), "--onlyvisible", "--name", "Quorimeter",
                    "windowmove", "0", "0", "windowsize", width, height], stdout=subprocess.DEVNULL, timeout=30)
except subprocess.TimeoutExpired:
    sys.exit("the program's window did not show")


def app():
    return application(pid)


def find(root, name, roles, depth=0, showing=True):
    if root is None or depth > 40:
        return None
    try:
        role = root.getRoleName()
        if root.name == name and role in roles and (not showing or root.getState().contains(pyatspi.STATE_SHOWING)):
            return root
        # The cells of a large report are no place for a button: walking
        # them would take minutes.
        if role in ("table", "tree table", "tree", "list"):
            return None
        for i in range(root.childCount):
            hit = find(root.getChildAtIndex(i), name, roles, depth + 1, showing)
            if hit is not None:
                return hit
    except Exception:
        pass
    return None


def click(name, roles=("push button", "check box", "toggle button", "menu item", "menu"), tries=50, showing=True):
    for _ in range(tries):
        node = find(app(), name, roles, showing=showing)
        if node is not None:
            e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2),
                            "click", "1"], check=True)
            time.sleep(1.5)
            return
        time.sleep(0.2)
    if tries < 50:
        return False
    sys.exit(f"no control named {name!r}")


def command(name):
    """A toolbar command; in a narrow window it may wait behind the
    toolbar's "More commands" button."""
    if click(name, tries=5) is False:
        click("More commands")
        # The buttons of that popup do not tell the bus where they are: the
        # button is pressed through the bus instead.
        node = find(app(), name, ("push button",), showing=False)
        if node is None:
            sys.exit(f"no command named {name!r}")
        node.queryAction().doAction(0)
        time.sleep(1.5)


def wait_for(name, present=True, roles=("dialog", "frame", "window"), timeout=300):
    """Until a window of that name shows (or no longer does): a preview of
    a large report takes a while to lay its pages out."""
    end = time.time() + timeout
    while time.time() < end:
        if (find(app(), name, roles) is not None) == present:
            time.sleep(1.0)
            return
        time.sleep(0.5)
    sys.exit(f"{name!r} did not {'show' if present else 'close'}")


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
command("Summary")
time.sleep(1)
click("By Format", ("page tab",))  # the window opens on the page it showed last
shot("summary-by-format")
click("By Folder", ("page tab",))
shot("summary-by-folder")
click("Close")
click("Export Report")
shot("export")
key("Escape")
click("Print Report")
wait_for("Print Report")
shot("print-preview")
key("Escape")
wait_for("Print Report", present=False)
click("Help")
click("About ", ("menu item",))
shot("about")
key("Escape")
click("Help")
key("Down", "Return")
time.sleep(1)
shot("help")
