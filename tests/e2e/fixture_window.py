#!/usr/bin/python3
"""A small GTK 3 program that the harness self-test drives in place of the
browser. It reports what it receives in its own caption:

    click B X Y        button B pressed at window coordinates X, Y
    key:ctrl+NAME      a key pressed with Control held
    typed:TEXT         text typed so far
    enter:TEXT         Return pressed after TEXT

The window is LEFT_COLOUR on its left half and RIGHT_COLOUR on its right
half, so that screenshots can be checked.

    fixture_window.py --title T [--size WxH] [--windows N] [--popup]
"""

import argparse
import sys

if __name__ == "__main__":
    # Imported by the tests (for the colours) from a Python without gi.
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk

LEFT_COLOUR = (0x12, 0x34, 0x56)
RIGHT_COLOUR = (0xc8, 0x64, 0x1e)


def _css_colour(rgb):
    return "#%02x%02x%02x" % rgb


def install_css():
    css = Gtk.CssProvider()
    css.load_from_data((
        "#left { background-color: %s; }\n"
        "#right { background-color: %s; }\n"
        % (_css_colour(LEFT_COLOUR), _css_colour(RIGHT_COLOUR))).encode())
    Gtk.StyleContext.add_provider_for_screen(
        Gdk.Screen.get_default(), css,
        Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)


def make_window(title, width, height):
    win = Gtk.Window(title=title)
    win.set_default_size(width, height)
    win.set_resizable(False)
    row = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, homogeneous=True)
    for name in ("left", "right"):
        half = Gtk.Box()
        half.set_name(name)
        half.set_size_request(width // 2, height)
        row.pack_start(half, True, True, 0)
    win.add(row)
    win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    typed = []

    def press(widget, event):
        # No child has its own GdkWindow: coordinates are the window's.
        win.set_title("click %d %d %d" % (event.button, int(event.x),
                                          int(event.y)))
        return True

    def key(widget, event):
        name = Gdk.keyval_name(event.keyval) or "?"
        if event.state & Gdk.ModifierType.CONTROL_MASK:
            win.set_title("key:ctrl+" + name)
        elif name in ("Return", "KP_Enter"):
            win.set_title("enter:" + "".join(typed))
        else:
            ch = Gdk.keyval_to_unicode(event.keyval)
            if ch:
                typed.append(chr(ch))
                win.set_title("typed:" + "".join(typed))
        return True

    win.connect("button-press-event", press)
    win.connect("key-press-event", key)
    win.connect("destroy", Gtk.main_quit)
    return win


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--title", default="fixture")
    ap.add_argument("--size", default="640x400")
    ap.add_argument("--windows", type=int, default=1)
    ap.add_argument("--popup", action="store_true",
                    help="also map an override-redirect popup window")
    a = ap.parse_args()
    width, height = (int(v) for v in a.size.split("x"))
    install_css()
    for i in range(a.windows):
        title = a.title if i == 0 else "%s %d" % (a.title, i + 1)
        w = make_window(title, width, height)
        w.move(0, 0)
        w.show_all()
    if a.popup:
        p = Gtk.Window(type=Gtk.WindowType.POPUP)
        p.set_default_size(50, 50)
        p.move(700, 10)
        p.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
