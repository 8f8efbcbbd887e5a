#!/usr/bin/env python3
"""Where the real window puts things, read from screenshots: the address field
and caption before the first page, the toolbar's place as the window's width
changes, the page area, and the whole layout at 144 dpi."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BUTTONS, FIELD, Browser  # noqa: E402

SELVARA = harness.SELVARA
# Room for the window at every size tried here, 144 dpi included.
SCREEN = (2560, 1600)
# Stored client size and its page area at 96 dpi.
CLIENT = (1434, 735)
# Outline colours of the toolbar's controls: button border, field border, and
# the accent a focused control's border takes.
OUTLINES = {(0xd1, 0xd1, 0xd1), (0xc8, 0xc8, 0xc8), (0x00, 0x5f, 0xb8)}
# A page colour that the toolbar never shows.
PAGE_COLOUR = "2f6b4a"
PAGE_RGB = (0x2f, 0x6b, 0x4a)
# How long the portal holds its answer for "/" in the first-frame test.
HOLD_MS = 8000


def muldiv(value, numerator, denominator):
    """value * numerator / denominator rounded to the nearest integer, halves
    away from zero."""
    n = value * numerator
    q = (abs(n) * 2 + abs(denominator)) // (2 * abs(denominator))
    return -q if (n < 0) != (denominator < 0) else q


def scaled(rect, num, den):
    return tuple(muldiv(v, num, den) for v in rect)


def _outer_row(img, left, width, y, step, limit, inset):
    """From row y, walk in direction step and return the outermost row of the
    first run of rows that are outline-coloured all along between the
    rounded corners (inset pixels from each side); None if there is none
    within limit rows."""
    inner = range(left + inset, left + width - inset)
    found = None
    for _ in range(limit):
        y += step
        if not 0 <= y < img.height:
            break
        if all(img.pixel(x, y) in OUTLINES for x in inner):
            found = y
        elif found is not None:
            break
    return found


def outlined_boxes(img, width, height, probe_y, inset=5):
    """Every (left, top, width, height) box of exactly this size whose
    outline crosses row probe_y."""
    boxes = []
    if not 0 <= probe_y < img.height:
        return boxes
    for x in range(0, img.width - width + 1):
        if img.pixel(x, probe_y) in OUTLINES and img.pixel(x + width - 1, probe_y) in OUTLINES:
            top = _outer_row(img, x, width, probe_y + 1, -1, height, inset)
            bottom = _outer_row(img, x, width, probe_y - 1, 1, height, inset)
            if top is not None and bottom is not None and bottom - top + 1 == height:
                boxes.append((x, top, width, height))
    return boxes


def toolbar_origins(img, num=1, den=1, toolbar_top=3):
    """Where the toolbar's top-left corner must be for the Go button and for
    the address field, each found by its outline (the only controls of their
    sizes): {"go": [(x, y), ...], "field": [...]}."""
    out = {}
    for name, rect in (("go", BUTTONS["go"]), ("field", FIELD)):
        left, top, width, height = scaled(rect, num, den)
        probe = toolbar_top + top + height // 2
        out[name] = [(x - left, y - top) for x, y, _, _ in outlined_boxes(img, width, height, probe)]
    return out


def page_box(img):
    box = img.find_color(PAGE_RGB)
    if box is None:
        return None
    solid = box.pixels == box.width * box.height
    return (box.x, box.y, box.width, box.height, "solid" if solid else "holed")


class LayoutTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb(*SCREEN)

    def start(self, **portal_options):
        self.portal = self.session.start_portal(**portal_options)
        return Browser(self.session)

    def resize(self, b, width, height):
        harness.run_tool(["xdotool", "windowsize", str(b.win.id), str(width), str(height)],
                         env=self.session.x_env())
        harness.wait_until(b.win.geometry, lambda g: (g.width, g.height) == (width, height),
                           timeout=10, what="the window to be %dx%d" % (width, height))


class FirstFrame(LayoutTest):
    def test_field_holds_the_home_address_and_caption_is_form1_before_the_first_page(self):
        b = self.start(delays={"/": HOLD_MS})
        self.assertEqual(b.win.title(), "Form1")
        self.assertEqual(b.field_text(), "https://www.selvara.com")
        # Again while the engine waits for the held answer.
        asked = self.portal.wait_for_request(SELVARA, "/", timeout=20)
        during = b.field_text()
        caption = b.win.title()
        if time.time() - asked["time"] > HOLD_MS / 1000.0 - 1.0:
            raise harness.E2EError("the field was read too late to be sure that the page had not arrived")
        self.assertEqual(during, "https://www.selvara.com")
        self.assertEqual(caption, "Form1")
        # Once the page arrives the field shows the engine's address for it.
        b.wait_caption("Selvara home", timeout=HOLD_MS / 1000.0 + 20)
        b.wait_field("https://www.selvara.com/")


class Toolbar(LayoutTest):
    def test_toolbar_is_centred_and_page_area_follows_the_client_size(self):
        b = self.start()
        b.wait_caption("Selvara home")
        b.open("www.selvara.com/solid?c=" + PAGE_COLOUR, title="Solid " + PAGE_COLOUR)
        rows = [  # client width, height, expected toolbar left
            (1434, 735, 19),
            (1920, 1080, 262),
            (1433, 700, 18),
            (1393, 640, -1),
            (1000, 500, -198),
            (1434, 735, 19),
        ]
        for width, height, left in rows:
            with self.subTest(width=width, height=height):
                self.resize(b, width, height)
                expected = ({"go": [(left, 3)], "field": [(left, 3)]},
                            (8, 48, width - 16, height - 56, "solid"))

                def observe():
                    img = b.win.image()
                    return toolbar_origins(img), page_box(img)
                harness.wait_until(observe, lambda seen: seen == expected, timeout=20, interval=0.3,
                                   what="toolbar at x=%d and page area %r" % (left, expected[1]))


class HighDpi(LayoutTest):
    def test_whole_layout_at_144_dpi(self):
        # GTK takes Xft.dpi from the X resources when no settings daemon runs.
        self.session.set_x_resources("Xft.dpi:\t144\n")
        dpi = self.session.gtk_setting("gtk-xft-dpi")
        if dpi != 144 * 1024:
            raise harness.E2EError("GTK reports gtk-xft-dpi %r, not %d" % (dpi, 144 * 1024))
        b = self.start()
        self.assertEqual(b.win.title(), "Form1")
        b.wait_caption("Selvara home")
        g = b.win.geometry()
        self.assertEqual((g.width, g.height), (2151, 1103))
        # The page: solid colour, so its box is the view's whole page area.
        address = "www.selvara.com/solid?c=" + PAGE_COLOUR
        b.win.click(*_field_centre_144())
        b.win.key("ctrl+a")
        b.win.key("BackSpace")
        b.win.type_text(address)
        b.win.key("Return")
        b.wait_caption("Solid " + PAGE_COLOUR)
        toolbar = (28, 5)
        controls = dict(BUTTONS, field=FIELD)

        def observe():
            img = b.win.image()
            seen = {"page": page_box(img)}
            for name, rect in controls.items():
                left, top, width, height = scaled(rect, 3, 2)
                want = (toolbar[0] + left, toolbar[1] + top, width, height)
                # Buttons of one size are alike: look for this one among them.
                boxes = outlined_boxes(img, width, height, want[1] + height // 2)
                seen[name] = want if want in boxes else boxes
            return seen

        expected = {"page": (12, 72, 2127, 1019, "solid")}
        for name, rect in controls.items():
            left, top, width, height = scaled(rect, 3, 2)
            expected[name] = (toolbar[0] + left, toolbar[1] + top, width, height)
        harness.wait_until(observe, lambda seen: seen == expected, timeout=20, interval=0.5,
                           what="the layout scaled by 3/2: %r" % expected)


def _field_centre_144():
    left, top, width, height = scaled(FIELD, 3, 2)
    return 28 + left + width // 2, 5 + top + height // 2


if __name__ == "__main__":
    sys.exit(harness.run_tests())
