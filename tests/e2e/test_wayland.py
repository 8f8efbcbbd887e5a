#!/usr/bin/env python3
"""The program on Wayland, under a headless Weston at output scales 1, 2 and 3:
the window appears and its title follows the page; the window geometry it
gives the compositor is the stored size in logical pixels at every scale, also
as the scale becomes known after the window was made; its buffers are at the
output's scale; and the screen shows the toolbar and the page area laid out
as at scale 1, each logical pixel drawn as scale × scale device pixels."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BROWSER, BUTTONS, FIELD, PAGE, TOOLBAR, caption  # noqa: E402
from test_layout import CLIENT, outlined_boxes  # noqa: E402

# The output in logical pixels: room for the window and its title bar.
OUTPUT = (1600, 1000)
# The form's background, which shows around the page area and the toolbar.
WINDOW_RGB = (0xf3, 0xf3, 0xf3)
HOME_BOX = "a"


class Toplevel:
    """What the client that made a toplevel asked of the compositor, from the
    compositor's protocol log. The engine's render process is a client too,
    and WAYLAND_DEBUG would mix both processes' requests in one stream with
    nothing to tell them apart; the compositor's log names the client."""

    def __init__(self, requests):
        self.titles, self.geometries, self.buffer_scales = [], [], []
        toplevel = surface = wl_surface = None
        pending = (None, None)
        for interface, oid, request, args in requests:
            if interface == "xdg_wm_base" and request == "get_xdg_surface":
                m = re.match(r"new id xdg_surface@(\d+), wl_surface@(\d+)", args)
                pending = (int(m.group(1)), int(m.group(2)))
            elif interface == "xdg_surface" and request == "get_toplevel" and pending[0] == oid:
                surface, wl_surface = pending
                toplevel = int(re.match(r"new id xdg_toplevel@(\d+)", args).group(1))
            elif (interface, oid, request) == ("xdg_toplevel", toplevel, "set_title"):
                self.titles.append(args[1:-1])
            elif (interface, oid, request) == ("xdg_surface", surface, "set_window_geometry"):
                self.geometries.append(tuple(int(v) for v in args.split(",")))
            elif (interface, oid, request) == ("wl_surface", wl_surface, "set_buffer_scale"):
                self.buffer_scales.append(int(args))

    def __repr__(self):
        return "Toplevel(titles=%r, sizes=%r, buffer scales=%r)" % (
            self.titles[-3:], sorted({g[2:] for g in self.geometries}), sorted(set(self.buffer_scales)))


def toplevels(session):
    """Toplevel of every client that made one."""
    out = []
    for requests in session.weston_protocol().values():
        if any(r[0] == "xdg_surface" and r[2] == "get_toplevel" for r in requests):
            out.append(Toplevel(requests))
    return out


def the_toplevel(session):
    tops = toplevels(session)
    if len(tops) != 1:
        raise harness.E2EError("expected one client with a toplevel, found %d" % len(tops))
    return tops[0]


def scaled(rect, scale):
    return tuple(v * scale for v in rect)


def runs(img, y, rgb):
    """(start, length) of every run of pixels of colour rgb on row y."""
    stride = img.width * 3
    row = img.rgb[y * stride:(y + 1) * stride]
    mask = -1
    for channel, value in enumerate(rgb):
        table = bytes(1 if v == value else 0 for v in range(256))
        mask &= int.from_bytes(row[channel::3].translate(table), "big")
    hits = mask.to_bytes(img.width, "big")
    return [(m.start(), m.end() - m.start()) for m in re.finditer(rb"\x01+", hits)]


def client_area(img):
    """(x, y, width, height) of the form's client area on the screen, or
    None: its background's widest rows (the margins above and below the
    toolbar and the page) give its left edge, width and bottom, and its left
    margin leads up to the title bar. Stray pixels of that colour elsewhere
    (a title's letters, the close button, the panel) are in no such run."""
    widest = {}
    for y in range(img.height):
        for run in runs(img, y, WINDOW_RGB):
            widest.setdefault(run, []).append(y)
    if not widest:
        return None
    (x, width), rows = max(widest.items(), key=lambda item: item[0][1])
    bottom = top = rows[-1]
    while top > 0 and img.pixel(x, top - 1) == WINDOW_RGB:
        top -= 1
    return (x, top, width, bottom - top + 1)


def screen_layout(img, scale):
    """Where the client area, the home page's first box and the toolbar's
    controls are on the screen, relative to the client area's top-left corner
    and in logical pixels; None until the client area and the box show."""
    client = client_area(img)
    box = img.find_color(harness.target_colour("/", HOME_BOX))
    if client is None or box is None:
        return None
    origin = client[:2]

    def logical(x, y, w, h):
        return ((x - origin[0]) / scale, (y - origin[1]) / scale, w / scale, h / scale)

    seen = {"client": logical(*client),
            "box": logical(box.x, box.y, box.width, box.height)}
    for name, rect in dict(BUTTONS, field=FIELD).items():
        left, top, width, height = scaled(rect, scale)
        x = origin[0] + TOOLBAR[0] * scale + left
        y = origin[1] + TOOLBAR[1] * scale + top
        found = outlined_boxes(img, width, height, y + height // 2, inset=5 * scale)
        # Buttons of one size are alike: look for this one among them.
        seen[name] = logical(x, y, width, height) if (x, y, width, height) in found \
            else [logical(*b) for b in found]
    return seen


def expected_layout():
    _, left, top, width, height = harness.TARGETS["/"][HOME_BOX]
    out = {"client": (0, 0) + CLIENT, "box": (PAGE[0] + left, PAGE[1] + top, width, height)}
    for name, (x, y, w, h) in dict(BUTTONS, field=FIELD).items():
        out[name] = (TOOLBAR[0] + x, TOOLBAR[1] + y, w, h)
    return out


class Wayland(unittest.TestCase):
    def start(self, session, scale):
        session.start_weston(scale, *OUTPUT)
        session.start_portal()
        app = session.launch([BROWSER], name="browser")

        def titles():
            if not app.running():
                raise harness.ProcessExited("the browser exited: %s" % app.output()[1][-2000:])
            return the_toplevel(session).titles
        home = caption("Selvara home")
        seen = harness.wait_until(titles, lambda t: t and t[-1] == home, timeout=40,
                                  what="the window's title to follow the home page")
        self.assertEqual(seen[0], "Form1")

    def test_stored_size_in_logical_pixels_at_every_scale(self):
        heights = {}
        expected = expected_layout()
        for scale in (1, 2, 3):
            with self.subTest(scale=scale), harness.Session() as session:
                self.start(session, scale)

                def observe():
                    return screen_layout(harness.Image.load(session.screenshot()), scale)
                harness.wait_until(observe, lambda seen: seen == expected, timeout=30, interval=0.5,
                                   what="the layout of scale 1 at scale %d: %r" % (scale, expected))
                top = the_toplevel(session)
                sizes = {g[2:] for g in top.geometries}
                # One size, whatever the scale GTK knew when it asked: the
                # scale becomes known only once the window is on the output.
                self.assertEqual(len(sizes), 1, top)
                width, height = sizes.pop()
                self.assertEqual(width, CLIENT[0], top)
                heights[scale] = height
                self.assertEqual(set(top.buffer_scales), {scale}, top)
        # The client area and GTK's title bar, the same at every scale.
        self.assertEqual(len(set(heights.values())), 1, heights)
        self.assertGreater(min(heights.values(), default=0), CLIENT[1], heights)


if __name__ == "__main__":
    sys.exit(harness.run_tests())
