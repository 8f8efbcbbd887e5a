#!/usr/bin/python3
"""Prints, as one JSON object, what a screen reader reads of one program's
windows over AT-SPI: {"apps": N, "nodes": [[depth, role, name, states],
...]}, every accessible depth first, the page's own (from the engine's
process) included. Usage: atspi_tree.py PID. Reaches the accessibility bus
through the session bus in DBUS_SESSION_BUS_ADDRESS."""

import json
import sys

import pyatspi

MAX_NODES = 20000


def walk(node, depth, out):
    if node is None or len(out) >= MAX_NODES:
        return
    try:
        states = node.getState().getStates()
        out.append([depth, node.getRoleName(), node.name or "", sorted(pyatspi.stateToString(s) for s in states)])
        count = node.childCount
    except Exception as e:  # noqa: BLE001 - a node that went away meanwhile
        out.append([depth, "(gone)", str(e), []])
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:  # noqa: BLE001
            continue
        walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                apps.append(app)
        except Exception:  # noqa: BLE001
            continue
    out = []
    for app in apps:
        walk(app, 0, out)
    print(json.dumps({"apps": len(apps), "nodes": out}, ensure_ascii=False))


if __name__ == "__main__":
    main()
