#!/usr/bin/env python3
"""The program without a mouse: keys reach the page from the start, Tab and
Shift+Tab go round the window through the page and back out of it, Ctrl+L,
Alt+D and F6 select the address field from anywhere, Escape there puts back
the address, and the control with the focus shows it. And as a screen reader
reads it over AT-SPI: the window, every button and the field by name, the
toolbar in its tab order, and the page's own document beneath."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BUTTONS, FIELD, PAGE, SUFFIX, TOOLBAR, Browser, caption  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SELVARA = harness.SELVARA
HOME_SHOWN = "https://www.selvara.com/"  # the address the engine reports for the home page
FOCUS = (0x00, 0x5F, 0xB8)  # the style's focus accent
# The toolbar as Tab visits it, with each control's caption.
TAB_ORDER = [("go", "转到"), ("back", "← 后退"), ("forward", "前进 →"), ("refresh", "刷新"), ("home", "主页"),
             ("selvara", "Selvara"), ("morvane", "Morvane"), ("vandrel", "Vandrel")]


class KeyboardTest(unittest.TestCase):
    """The portal's key page (/keys) is the home page: its title tells each
    key it receives and which of its elements had the focus."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal(home="/keys")
        self.b = Browser(self.session)
        self.b.wait_caption("Keys")

    # ------------------------------------------------------------ helpers

    def page_keys(self):
        """(count, key, where) from the key page's title, or None before the first key."""
        title = self.b.win.title() or ""
        if title.endswith(SUFFIX):
            title = title[:-len(SUFFIX)]
        m = re.match(r"(\d+) (\S+) (\S+)$", title)
        return (int(m.group(1)), m.group(2), m.group(3)) if m else None

    def count(self):
        seen = self.page_keys()
        return seen[0] if seen else 0

    def key_reaches_page(self, key, where, name=None):
        """Press key and wait until the page reports it, with the focus on `where`."""
        before = self.count()
        self.b.win.key(key)
        name = name or key
        return harness.wait_until(self.page_keys,
                                  accept=lambda k: k is not None and k[0] > before and k[1:] == (name, where),
                                  timeout=10, interval=0.1,
                                  what="the page to get %r on %s (keys before: %d)" % (key, where, before))

    def control_box(self, name):
        left, top, width, height = FIELD if name == "field" else BUTTONS[name]
        return TOOLBAR[0] + left, TOOLBAR[1] + top, width, height

    # ------------------------------------------------------------- tests

    def test_keys_reach_the_page_at_start_after_a_click_and_when_the_window_is_picked_again(self):
        self.key_reaches_page("x", "BODY")
        self.key_reaches_page("Next", "BODY", "PageDown")
        self.b.win.click(*self.b.field_point())
        self.b.win.click(PAGE[0] + 600, PAGE[1] + 300)
        self.key_reaches_page("y", "BODY")
        self.key_reaches_page("Tab", "BODY")
        # The window loses the keyboard to the desktop and gets it back (every
        # key of win.key() gives it back first): the page still has the focus.
        root = re.search(r"Window id: (0x[0-9a-f]+)",
                         harness.run_tool(["xwininfo", "-root"], env=self.session.x_env())).group(1)
        harness.run_tool(["xdotool", "windowfocus", root], env=self.session.x_env())
        harness.wait_until(lambda: int(harness.run_tool(["xdotool", "getwindowfocus"], env=self.session.x_env())),
                           accept=lambda w: w == int(root, 16), timeout=10, what="the keyboard on the root window")
        self.key_reaches_page("x", "first")

    def test_tab_runs_from_the_field_through_the_page_to_the_go_button(self):
        self.b.type_address("www.selvara.com/b")
        self.b.win.key("Tab")
        self.key_reaches_page("x", "first")
        self.key_reaches_page("Tab", "first")
        self.key_reaches_page("Tab", "middle")
        self.key_reaches_page("x", "last")
        # Past the page's last element the focus goes to the first control
        # of the toolbar's tab order, Go, which opens what the field holds.
        self.b.win.key("Tab")
        self.b.win.key("Return")
        self.b.wait_caption("Page B")

    def test_shift_tab_runs_backwards_round_the_window_into_the_page(self):
        self.key_reaches_page("Tab", "BODY")
        self.key_reaches_page("x", "first")
        # Before the page's first element: round to the end of the tab
        # order, the field, whose text the keyboard's arrival selects.
        self.b.win.key("shift+Tab")
        self.b.win.type_text("www.selvara.com/a")
        # Back along the toolbar, eight buttons, then into the page's last element.
        for _ in range(len(TAB_ORDER)):
            self.b.win.key("shift+Tab")
        self.b.win.key("shift+Tab")
        self.key_reaches_page("x", "last")
        self.b.win.key("Tab")
        self.b.win.key("Return")
        self.b.wait_caption("Page A")

    def test_a_page_with_nothing_to_focus_keeps_the_focus_tab_brings(self):
        self.b.open(SELVARA + "/keys?none=1", "Keys")
        self.b.win.key("Tab")
        self.key_reaches_page("x", "BODY")
        self.b.type_address("www.selvara.com/b")
        self.b.win.key("Tab")
        self.key_reaches_page("Tab", "BODY")  # the page's own Tab, with nothing further to go to
        self.b.win.key("Return")
        self.b.wait_caption("Page B")

    def test_ctrl_l_alt_d_and_f6_select_the_field_from_the_page_and_escape_puts_back_the_address(self):
        self.b.wait_field(HOME_SHOWN)
        for combo, stroke in (("ctrl+l", "l"), ("alt+d", "d"), ("F6", "F6")):
            with self.subTest(combo):
                self.b.win.click(PAGE[0] + 600, PAGE[1] + 300)
                self.key_reaches_page("x", "BODY")
                self.b.win.key(combo)
                self.b.win.type_text("typed")
                seen = self.page_keys()
                self.assertNotIn(seen[1].lower(), (stroke.lower(), "t", "y", "p", "e"),
                                 "the page saw the shortcut or the typing: %r" % (seen,))
                self.assertEqual(self.b.field_text(), "typed")
                self.b.win.key("Escape")
                self.assertEqual(self.b.field_text(), HOME_SHOWN)

    def test_each_toolbar_control_shows_the_focus(self):
        self.b.win.key("shift+Tab")
        self.key_reaches_page("x", "last")
        for name, _ in TAB_ORDER + [("field", None)]:
            with self.subTest(name):
                self.b.win.key("Tab")
                x, y, w, h = box = self.control_box(name)

                def accent_in_toolbar():
                    shot = self.b.win.screenshot(self.session.artifact("focus-%s.png" % name))
                    image = harness.Image.load(shot)
                    toolbar = crop(image, (0, 0, image.width, PAGE[1] - 1))
                    return toolbar.find_color(FOCUS), shot

                def drawn_in_box(seen):
                    # The previous control keeps its accent until the focus has
                    # moved: only the accent inside this control's box, and
                    # nowhere else, is the state awaited.
                    found = seen[0]
                    return found is not None and x <= found.x and found.x + found.width <= x + w and \
                        y <= found.y and found.y + found.height <= y + h and found.pixels >= w
                harness.wait_until(accent_in_toolbar, accept=drawn_in_box, timeout=20, interval=0.2,
                                   what="the focus accent drawn, and only drawn, in %s's box %r" % (name, box))


def crop(image, box):
    x, y, w, h = box
    rows = [image.rgb[((y + r) * image.width + x) * 3:((y + r) * image.width + x + w) * 3] for r in range(h)]
    return harness.Image(w, h, b"".join(rows))


class ScreenReaderTest(unittest.TestCase):
    """The program on a session bus of its own, with the accessibility bus
    that bus starts on demand, read as a screen reader reads it."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()
        self.bus = self.session.start_session_bus()

    def start(self, env=None):
        extra = {"DBUS_SESSION_BUS_ADDRESS": self.bus, "NO_AT_BRIDGE": "0"}
        extra.update(env or {})
        self.b = Browser(self.session, env=extra)
        self.b.wait_caption("Selvara home")

    def tree(self):
        env = self.session.x_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), str(self.b.app.pid)],
                               env=env, timeout=60)
        return json.loads(out)

    def read_with_page(self):
        """The tree once the page's document is in it: the engine's process
        joins its part when a reader first asks."""
        return harness.wait_until(self.tree, accept=lambda t: any(n[1] == "document web" for n in t["nodes"]),
                                  timeout=30, interval=1, what="the page's document in the accessibility tree")

    def test_the_window_buttons_field_and_page_have_names_in_tab_order(self):
        self.start()
        tree = self.read_with_page()
        nodes = tree["nodes"]
        self.assertEqual(tree["apps"], 1)
        frames = [n for n in nodes if n[1] == "frame"]
        self.assertEqual([n[2] for n in frames], [caption("Selvara home")])
        shown = [n for n in nodes if "showing" in n[3]]
        buttons = [n[2] for n in shown if n[1] == "push button"]
        self.assertEqual(buttons, [c for _, c in TAB_ORDER], "the toolbar, as a reader lists it")
        fields = [i for i, n in enumerate(nodes) if n[1] in ("text", "entry") and n[2] == "Address"]
        self.assertEqual(len(fields), 1, nodes)
        field = nodes[fields[0]]
        self.assertIn("editable", field[3])
        last_button = max(i for i, n in enumerate(nodes) if n[1] == "push button" and n[2] == TAB_ORDER[-1][1])
        self.assertGreater(fields[0], last_button, "the field comes after the buttons, as Tab goes")
        frame_depth = frames[0][0]
        documents = [i for i, n in enumerate(nodes) if n[1] == "document web"]
        self.assertEqual([nodes[i][2] for i in documents], ["Selvara home"])
        self.assertGreater(nodes[documents[0]][0], frame_depth, "the page's document is inside the window")
        below = nodes[documents[0] + 1:]
        links = [n[2] for n in below if n[1] == "link"]
        self.assertEqual(links, ["Page A", "Page B"], "the page's own content is reachable")

    def test_the_field_is_named_in_the_sessions_language(self):
        self.start({"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"})
        nodes = harness.wait_until(lambda: self.tree()["nodes"],
                                   accept=lambda ns: any(n[1] == "push button" for n in ns), timeout=30,
                                   interval=1, what="the window in the accessibility tree")
        self.assertEqual([n[2] for n in nodes if n[1] in ("text", "entry") and "editable" in n[3]
                          and "showing" in n[3]], ["地址"])


if __name__ == "__main__":
    sys.exit(harness.run_tests())
