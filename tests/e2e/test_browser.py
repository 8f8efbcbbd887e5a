#!/usr/bin/env python3
"""The real browser with the real engine, against the local HTTPS portal."""

import glob
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import Browser, browser_without_engine, caption  # noqa: E402

SELVARA, MORVANE, FRAMES = harness.SELVARA, harness.MORVANE, harness.FRAMES
HERE = os.path.dirname(os.path.abspath(__file__))
TICKED = (0x35, 0x84, 0xE4)  # a ticked box's fill in the default theme


class BrowserTest(unittest.TestCase):
    """Each test gets a fresh display, portal and browser with a fresh profile."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()
        self.mark = self.portal.mark()

    def start(self):
        b = Browser(self.session)
        b.wait_caption("Selvara home")
        return b

    def open(self, b, path, host=SELVARA, title=None):
        b.type_address("%s%s" % (host, path))
        b.win.key("Return")
        if title is not None:
            b.wait_caption(title)


class StartUp(BrowserTest):
    def test_home_is_the_first_page_and_caption_and_field_follow_it(self):
        b = Browser(self.session)
        self.assertEqual(b.win.title(), "Form1")
        b.wait_caption("Selvara home")
        first = self.portal.requests(since=self.mark)[0]
        self.assertEqual((first["host"], first["path"]), (SELVARA, "/"))
        self.assertEqual(b.field_text(), "https://www.selvara.com/")
        self.assertEqual(len(b.top_level_windows()), 1)

    def test_without_a_gpu_the_browser_itself_loads_no_gl_driver(self):
        # Mesa's software rasteriser brings LLVM, some 20 MB, into whichever
        # process asks GL or EGL for anything; the window's process needs none.
        if glob.glob("/dev/dri/renderD*"):
            self.skipTest("this machine has a GPU")
        b = self.start()
        with open("/proc/%d/maps" % b.app.pid) as f:
            maps = f.read()
        loaded = [lib for lib in ("swrast_dri.so", "libLLVM", "libGLX_mesa.so", "libEGL_mesa.so") if lib in maps]
        self.assertEqual(loaded, [], "GL libraries in the window's own process")

    def test_without_the_engine_module_the_window_stays_usable(self):
        b = browser_without_engine(self.session)
        self.assertEqual(b.field_text(), "https://www.selvara.com")
        b.click_button("morvane")
        self.assertEqual(b.field_text(), "https://www.morvane.com")
        b.click_button("back")
        b.click_button("refresh")
        self.assertEqual(b.win.title(), "Form1")
        self.assertTrue(b.app.running())
        self.assertEqual(len(b.top_level_windows()), 1, "no message box")
        self.assertEqual(self.portal.requests(since=self.mark), [])


class Navigation(BrowserTest):
    def test_typed_address_opens_with_https_in_front(self):
        b = self.start()
        self.open(b, "", host="  " + MORVANE + "  ", title="Morvane home")
        self.portal.wait_for_request(MORVANE, "/", since=self.mark)
        b.wait_field("https://www.morvane.com/")

    def test_go_button_opens_the_same_address_as_enter(self):
        b = self.start()
        b.type_address("www.selvara.com/a")
        b.click_button("go")
        b.wait_caption("Page A")

    def test_other_schemes_get_https_in_front_and_reach_no_server(self):
        b = self.start()
        for entry in ["ftp://www.selvara.com/a", "file:///etc/passwd", "javascript:alert(1)"]:
            with self.subTest(entry=entry):
                mark = self.portal.mark()
                b.type_address(entry)
                b.win.key("Return")
                # The engine reports its error page for the https address it was given.
                harness.wait_until(b.field_text, accept=lambda v: v.startswith("https://") and v != entry,
                                   timeout=15, interval=0.3, what="the engine's address")
                self.assertEqual(self.portal.requests(since=mark), [])
                self.assertTrue(b.app.running())

    def test_back_forward_and_refresh(self):
        b = self.start()
        b.click_page("/", "a")
        b.wait_caption("Page A")
        b.click_button("back")
        b.wait_caption("Selvara home")
        b.wait_field("https://www.selvara.com/")
        b.click_button("forward")
        b.wait_caption("Page A")
        mark = self.portal.mark()
        b.click_button("refresh")
        self.portal.wait_for_request(SELVARA, "/a", since=mark)

    def test_home_and_quick_links(self):
        b = self.start()
        rows = [("morvane", MORVANE, "/", "Morvane home"),
                ("vandrel", SELVARA, "/zidian/bujian/", "Vandrel lookup"),
                ("selvara", SELVARA, "/", "Selvara home"),
                ("morvane", MORVANE, "/", "Morvane home"),
                ("home", SELVARA, "/", "Selvara home")]
        for button, host, path, title in rows:
            with self.subTest(button=button):
                mark = self.portal.mark()
                b.click_button(button)
                self.portal.wait_for_request(host, path, since=mark)
                b.wait_caption(title)


class Events(BrowserTest):
    def test_caption_is_the_title_cut_to_18_code_units(self):
        b = self.start()
        rows = [  # the page, with the title it has, and the caption
            ("/title/empty", " ...  - Orlimar"),
            ("/title?len=5", "ABCDE ...  - Orlimar"),
            ("/title?len=18", "ABCDEFGHIJKLMNOPQR ...  - Orlimar"),
            ("/title?len=19", "ABCDEFGHIJKLMNOPQR ...  - Orlimar"),  # ABCDEFGHIJKLMNOPQRS
            ("/title?len=30", "ABCDEFGHIJKLMNOPQR ...  - Orlimar"),  # ABCDEFGHIJKLMNOPQRSTUVWXYZABCD
        ]
        for path, expected in rows:
            with self.subTest(path=path):
                self.open(b, path)
                b.win.wait_title(expected, timeout=20)

    def test_character_outside_the_bmp_across_the_cut(self):
        b = self.start()
        self.open(b, "/title/astral")
        # ABCDEFGHIJKLMNOPQ and U+1F600 across the cut, which keeps only its
        # leading surrogate; UTF-8 cannot carry that: U+FFFD.
        self.assertEqual(harness.ASTRAL_TITLE, "ABCDEFGHIJKLMNOPQ\U0001F600")
        b.win.wait_title("ABCDEFGHIJKLMNOPQ\ufffd ...  - Orlimar", timeout=20)

    def test_same_document_changes_leave_the_field_and_a_new_document_replaces_it(self):
        b = self.start()
        self.open(b, "/fragment", title="Fragment")
        b.wait_field("https://www.selvara.com/fragment")
        for element in ("push", "f"):  # history.pushState to /pushed, then a jump to #part2
            b.click_page("/fragment", element)
            harness.wait_until(lambda: b.win.title() == caption("Fragment"), timeout=2)
            self.assertEqual(b.field_text(), "https://www.selvara.com/fragment")
        mark = self.portal.mark()
        b.click_button("refresh")  # the view really is at the pushed address
        self.portal.wait_for_request(SELVARA, "/pushed", since=mark)
        self.open(b, "/b", title="Page B")
        b.wait_field("https://www.selvara.com/b")


class NewWindows(BrowserTest):
    def test_requests_for_new_windows_open_in_the_same_view(self):
        b = self.start()
        rows = [("blank", "/a", "Page A"), ("open", "/b", "Page B"), ("post", "/posted", "Posted")]
        for element, path, title in rows:
            with self.subTest(element=element):
                self.open(b, "/newwin", title="New windows")
                mark = self.portal.mark()
                b.click_page("/newwin", element)
                self.portal.wait_for_request(SELVARA, path, since=mark)
                b.wait_caption(title)
                b.wait_field("https://www.selvara.com" + path)
                self.assertEqual(len(b.top_level_windows()), 1)

    def test_window_open_without_a_click_opens_in_the_same_view(self):
        b = self.start()
        mark = self.portal.mark()
        self.open(b, "/newwin?auto=1")
        self.portal.wait_for_request(SELVARA, "/a", since=mark)
        b.wait_caption("Page A")
        self.assertEqual(len(b.top_level_windows()), 1)

    def test_frames_cannot_open_other_schemes(self):
        b = self.start()
        kinds = ["js", "js-mixed", "js-blank", "js-pct", "data", "file", "blob", "viewsource"]
        for kind in kinds:
            with self.subTest(kind=kind):
                mark = self.portal.mark()
                self.open(b, "/xframe?kind=" + kind, title="Xframe")
                b.click_page("/xframe", "frame")
                self.portal.wait_for_request(FRAMES, re.compile(r"^/evil\?"), since=mark)
                b.click_page("/xframe", "show")
                b.wait_caption("canary=0")
                self.assertEqual(self.portal.requests(path="/pwned", since=mark), [])
                self.assertEqual(len(b.top_level_windows()), 1)
        # The control: a web address from the same frame is followed.
        self.open(b, "/xframe?kind=safe", title="Xframe")
        b.click_page("/xframe", "frame")
        b.wait_caption("Morvane home")


class EnginesOwn(BrowserTest):
    """What stays the engine's, with the program on a session bus of its own
    as on a desktop: its sign-in dialog and the page's context menu."""

    def setUp(self):
        super().setUp()
        self.bus = self.session.start_session_bus()

    def start(self):
        b = Browser(self.session, env={"DBUS_SESSION_BUS_ADDRESS": self.bus, "NO_AT_BRIDGE": "0"})
        b.wait_caption("Selvara home")
        return b

    def bus_env(self):
        return dict(self.session.x_env(), DBUS_SESSION_BUS_ADDRESS=self.bus)

    def words(self, b):
        """{word: (x, y, width, height)} of each word tesseract reads in the
        window, the first of each."""
        out = harness.run_tool(["tesseract", b.win.screenshot(), "-", "tsv"], timeout=60)
        found = {}
        for line in out.splitlines()[1:]:
            f = line.split("\t")
            if len(f) == 12 and f[11].strip():
                found.setdefault(f[11].strip(), tuple(int(v) for v in f[6:10]))
        return found

    def word(self, words, text):
        for w, box in words.items():
            if text in w:
                return box
        self.fail("no %r among the words read: %s" % (text, sorted(words)))

    def test_remembering_a_sign_in_without_a_keyring_neither_hangs_nor_fails_it(self):
        offered = "".join(harness.run_tool(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                            "/org/freedesktop/DBus", "org.freedesktop.DBus." + method],
                                           env=self.bus_env())
                          for method in ("ListNames", "ListActivatableNames"))
        self.assertNotIn("org.freedesktop.secrets", offered, "this bus has a keyring")
        watched = self.session.path("dbus-monitor.stdout")
        self.session.spawn(["dbus-monitor", "--address", self.bus], "dbus-monitor", env=self.bus_env())
        harness.wait_until(lambda: harness._read(watched), accept=lambda t: "NameAcquired" in t, timeout=20,
                           what="dbus-monitor on the bus")
        b = self.start()
        mark = self.portal.mark()
        self.open(b, "/perm/auth")
        harness.wait_until(b.sign_in_dialog, timeout=30, interval=0.3, what="the engine's sign-in dialog")
        words = self.words(b)
        remember, authenticate = self.word(words, "Remember"), self.word(words, "Authenticate")
        b.win.type_text("zhang")
        b.win.key("Tab")
        b.win.type_text("right")
        # The box is left of its label: ticked, the theme fills it with its blue.
        x, y, _, height = remember
        box = (x - 22, y + height // 2 - 9, x - 4, y + height // 2 + 9)

        def ticked():
            image = b.win.image()
            return any(image.pixel(px, py) == TICKED for px in range(box[0], box[2]) for py in range(box[1], box[3]))
        self.assertFalse(ticked(), "Remember password ticked before it was clicked")
        b.win.click(x + remember[2] // 2, y + height // 2)
        harness.wait_until(ticked, timeout=15, interval=0.2, what="Remember password ticked")
        # Keeping a password starts with a session with the keyring, which nothing asked for so far.
        keep = "interface=org.freedesktop.Secret.Service; member=OpenSession"
        self.assertNotIn(keep, harness._read(watched))
        b.win.click(authenticate[0] + authenticate[2] // 2, authenticate[1] + authenticate[3] // 2)
        b.wait_caption("Signed in", timeout=30)
        harness.wait_until(lambda: harness._read(watched), accept=lambda t: keep in t, timeout=20,
                           what="the engine asking the bus for a keyring to keep the password")
        self.assertEqual(len(self.portal.requests(SELVARA, "/perm/auth", since=mark)), 2, "one refusal, one sign-in")
        # Still the person's: the next address opens, and the window closes.
        self.open(b, "/b", title="Page B")
        self.assertEqual(len(b.top_level_windows()), 1)
        self.assertEqual(b.close(), 0)

    def test_open_link_in_new_window_opens_it_in_the_one_window(self):
        b = self.start()
        mark = self.portal.mark()
        b.click_page("/", "a", button=3)
        item = "Open Link in New Window"

        def menu():
            out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), str(b.app.pid)],
                                   env=self.bus_env(), timeout=60)
            return [n for n in json.loads(out)["nodes"] if n[1] == "menu item" and "showing" in n[3]]
        harness.wait_until(menu, accept=lambda items: any(n[2] == item for n in items), timeout=30, interval=0.3,
                           what="the link's context menu with %r" % item)
        out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_press.py"), str(b.app.pid), item,
                                "menu item"], env=self.bus_env(), timeout=60, check=False)
        self.assertEqual(out.strip(), "pressed", "no showing menu item %r" % item)
        self.portal.wait_for_request(SELVARA, "/a", since=mark)
        b.wait_caption("Page A")
        b.wait_field("https://www.selvara.com/a")
        self.assertEqual(b.top_level_windows(), [b.win])
        out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), str(b.app.pid)],
                               env=self.bus_env(), timeout=60)
        frames = [n[2] for n in json.loads(out)["nodes"] if n[1] == "frame" and "showing" in n[3]]
        self.assertEqual(frames, [caption("Page A")], "the window a screen reader sees")


if __name__ == "__main__":
    sys.exit(harness.run_tests())
