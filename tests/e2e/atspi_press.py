#!/usr/bin/python3
"""Presses a button of one program as a screen reader does, by its action
over AT-SPI: the first showing push button (or check box, which the press
ticks or unticks) of that name, or with ROLE the first showing accessible of
that role (e.g. "menu item"). Usage: atspi_press.py PID NAME [ROLE]. Prints
"pressed", or exits 1 when there is none."""

import sys

import pyatspi

PRESSABLE = ("push button", "check box")


def find(node, name, roles):
    try:
        if (node.getRoleName() in roles and node.name == name
                and node.getState().contains(pyatspi.STATE_SHOWING)):
            return node
        count = node.childCount
    except Exception:  # noqa: BLE001 - a node that went away meanwhile
        return None
    for i in range(count):
        try:
            found = find(node.getChildAtIndex(i), name, roles)
        except Exception:  # noqa: BLE001
            continue
        if found is not None:
            return found
    return None


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    roles = (sys.argv[3],) if len(sys.argv) > 3 else PRESSABLE
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:  # noqa: BLE001
            continue
        button = find(app, name, roles)
        if button is not None:
            button.queryAction().doAction(0)
            print("pressed")
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
