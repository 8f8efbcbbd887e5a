#!/usr/bin/python3
"""A desktop notification service for the tests, on the session bus that
DBUS_SESSION_BUS_ADDRESS names: it records every notification it is sent,
one JSON line each in LOG, and acts on the last one as a person would: SIGUSR1
clicks it, SIGUSR2 closes it. Prints "ready" once it owns the name. As a
desktop's service does, it looks up the desktop entry the sender names (in
XDG_DATA_HOME and XDG_DATA_DIRS) for the icon and name it shows.
Usage: fake_notifications.py LOG"""

import json
import signal
import sys

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""


class Service:
    def __init__(self, log):
        self.log = log
        self.last = 0
        self.connection = None

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "selvara-tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.last = replaces or self.last + 1
            entry = hints.get("desktop-entry", "")
            found = GLib.KeyFile()
            try:
                found.load_from_data_dirs("applications/%s.desktop" % entry, GLib.KeyFileFlags.NONE)
            except GLib.Error:  # no such entry
                found = None
            self.record({"method": "Notify", "id": self.last, "app_name": app, "app_icon": icon,
                         "summary": summary, "body": body, "actions": actions, "desktop_entry": entry,
                         "entry_icon": found.get_string("Desktop Entry", "Icon") if found else None})
            invocation.return_value(GLib.Variant("(u)", (self.last,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            self.record({"method": "CloseNotification", "id": nid})
            invocation.return_value(None)
            self.emit("NotificationClosed", GLib.Variant("(uu)", (nid, 3)))

    def emit(self, signal_name, args):
        self.connection.emit_signal(None, PATH, NAME, signal_name, args)

    def click(self):
        self.record({"method": "click", "id": self.last})
        self.emit("ActionInvoked", GLib.Variant("(us)", (self.last, "default")))
        return GLib.SOURCE_CONTINUE

    def dismiss(self):
        self.record({"method": "dismiss", "id": self.last})
        self.emit("NotificationClosed", GLib.Variant("(uu)", (self.last, 2)))
        return GLib.SOURCE_CONTINUE


def main():
    service = Service(sys.argv[1])
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)

    def acquired(connection, name):
        print("ready", flush=True)

    def bus(connection, name):
        service.connection = connection
        connection.register_object(PATH, node.interfaces[0], service.call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus, acquired,
                     lambda *a: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, service.click)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, service.dismiss)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or GLib.SOURCE_REMOVE)
    loop.run()


if __name__ == "__main__":
    main()
