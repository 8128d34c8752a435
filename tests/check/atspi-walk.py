#!/usr/bin/python3
"""Walks the program's window as a screen reader does, over the AT-SPI bus:
every object's name, role, state and extents, and every cell of every table;
presses each mode button and walks again; then Count Files, and walks again
once the count has ended. Exits 1 when the program died on the way.
  atspi-walk.py [TIMEOUT] PID"""
import sys
import time

import pyatspi
from atspi_app import application

timeout = float(sys.argv[1]) if len(sys.argv) > 2 else 600
pid = int(sys.argv[-1])


def alive():
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"
    except OSError:
        return False


def app():
    return application(pid, 200)


def walk(node, seen, depth=0):
    if node is None or depth > 60:
        return
    seen["objects"] += 1
    node.name, node.getRoleName(), node.getState().getStates()
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    children = node.childCount
    try:
        table = node.queryTable()
        # A screen reader reads the rows in view, not all of a long table.
        children = min(children, 400)
        for r in range(min(table.nRows, 200)):
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                if cell is not None:
                    seen["cells"] += 1
                    cell.name
                    cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        for c in range(table.nColumns):
            header = table.getColumnHeader(c)
            if header is not None:
                seen["titles"].append(header.name)
    except NotImplementedError:
        pass
    for i in range(children):
        walk(node.getChildAtIndex(i), seen, depth + 1)


def find(node, name, role=None):
    if node is None:
        return None
    if node.name == name and (role is None or node.getRoleName() == role):
        return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), name, role)
        if hit is not None:
            return hit
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("toggle", "press", "click", "Toggle", "Press"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return wanted
    action.doAction(0)
    return names[0] if names else "?"


def walk_all(what):
    seen = {"objects": 0, "cells": 0, "titles": []}
    walk(app(), seen)
    if not alive():
        sys.exit(f"the program died during the walk {what}")
    print(f"{what}: {seen['objects']} objects, {seen['cells']} cells")
    return seen


walk_all("at the start")
for mode in ("Report", "Settings", "File Selection"):
    button = find(app(), mode, "check box") or find(app(), mode, "toggle button")
    if button is None:
        names = []

        def buttons(n, d=0):
            if n is None or d > 40:
                return
            if "button" in n.getRoleName() or n.name in ("Report", "Settings", "File Selection"):
                names.append(f"{n.getRoleName()}:{n.name}")
            for i in range(n.childCount):
                buttons(n.getChildAtIndex(i), d + 1)

        buttons(app())
        sys.exit(f"no button {mode}; buttons: {names}")
    how = press(button)
    time.sleep(0.5)
    walk_all(f"after '{how}' on {mode}")
count = find(app(), "Count Files", "push button")
if count is None:
    sys.exit("no Count Files button")
print("Count Files:", press(count))
for i in range(4):
    time.sleep(2)
    seen = walk_all(f"{2 * (i + 1)} s after Count Files")
titles = [t for t in seen["titles"] if "Lines" in t]
print("report titles:", " | ".join(titles))
if any("\n" in t for t in titles):
    sys.exit("a title holds a line break")
# The summary window, as a screen reader user opens and reads it.
summary = find(app(), "Summary", "push button")
if summary is None:
    sys.exit("no Summary button")
press(summary)
time.sleep(1.5)
if find(app(), "Report Summary") is None:
    sys.exit("Summary opened no window \"Report Summary\"")
seen = walk_all("the summary by format")
if "Format" not in seen["titles"] or "Files" not in seen["titles"]:
    sys.exit(f"the summary's table has no Format and Files titles: {seen['titles']}")
for chart in ("Chart of the lines by format", "Chart of the lines in the selected folder"):
    if find(app(), chart) is None:
        sys.exit(f"no chart named {chart!r}")
tab = find(app(), "By Folder", "page tab")
if tab is None:
    sys.exit("no page By Folder")
press(tab)
time.sleep(1.0)
seen = walk_all("the summary by folder")
if "Folder" not in seen["titles"]:
    sys.exit(f"the folder tree has no Folder title: {seen['titles']}")
print("summary titles:", " | ".join(dict.fromkeys(t for t in seen["titles"] if t)))
print("ok: the program lived through every walk" if alive() else "the program died")
sys.exit(0 if alive() else 1)
