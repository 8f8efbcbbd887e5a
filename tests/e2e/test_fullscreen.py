#!/usr/bin/env python3
"""A page's full screen and the person's F11, with a window manager (openbox)
on the display as a desktop has one: the window covers the screen with the
page alone, a notice says how to leave, and every way out (Esc, the page's
own exit, a reload, the page's process ending, the window manager taking it
away) brings the window back where it was, at its size, maximised or not,
with its toolbar. And links to mailto: and to a scheme no program takes, in the page and
as a new window, leave the page where it is and open no window."""

import ctypes
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import PAGE, SUFFIX, TOOLBAR, Browser  # noqa: E402

SCREEN = (1920, 1080)
FULL_OUT = "Full out" + SUFFIX
FULL_IN = "Full in" + SUFFIX
GO = harness.TARGETS["/full"]["go"]

def notice_face(rgb):
    """The notice's dark grey face, over the page whatever its colour."""
    r, g, b = rgb
    return r == g == b and 20 <= r <= 90


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def net_wm_state(session, wid, add, *states):
    """Ask the window manager to add or remove states of a window, as a
    desktop's own key or another program does (_NET_WM_STATE)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(session.x_env()["DISPLAY"].encode())
    if not display:
        raise harness.E2EError("cannot open the display")
    try:
        ev = _Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = wid
        ev.xclient.message_type = x.XInternAtom(display, b"_NET_WM_STATE", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = 1 if add else 0
        for i, s in enumerate(states[:2]):
            ev.xclient.data[1 + i] = x.XInternAtom(display, s.encode(), 0)
        ev.xclient.data[3] = 2  # from a pager or the desktop itself
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        x.XSendEvent(display, x.XDefaultRootWindow(display), 0, mask, ctypes.byref(ev))
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


class FullScreenTest(unittest.TestCase):

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb(*SCREEN)
        self.wm = self.session.spawn(["openbox", "--sm-disable"], "openbox", env=self.session.x_env())
        harness.wait_until(self.wm_running, timeout=20, what="openbox to manage the screen")
        self.portal = self.session.start_portal(home="/full")
        self.b = Browser(self.session)
        self.b.win.wait_title(FULL_OUT, timeout=30)
        harness.wait_until(lambda: self.b.win.geometry().width < SCREEN[0], timeout=10,
                           what="the window at its own size")

    # ------------------------------------------------------------ helpers

    def wm_running(self):
        out = harness.run_tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.session.x_env(),
                               check=False)
        return "window id" in out

    def states(self):
        out = harness.run_tool(["xprop", "-id", str(self.b.win.id), "_NET_WM_STATE"], env=self.session.x_env(),
                               check=False)
        return set(s.strip() for s in out.partition("=")[2].split(",") if s.strip())

    def shape(self):
        """Where the window is, its size, and whether it is full screen or maximised."""
        g = self.b.win.geometry()
        s = self.states()
        return (g.x, g.y, g.width, g.height, "_NET_WM_STATE_FULLSCREEN" in s,
                "_NET_WM_STATE_MAXIMIZED_VERT" in s and "_NET_WM_STATE_MAXIMIZED_HORZ" in s)

    def go_point(self, full):
        _, x, y, w, h = GO
        left, top = (0, 0) if full else PAGE
        return left + x + w // 2, top + y + h // 2

    def go_drawn_at(self, full):
        _, x, y, _, _ = GO
        left, top = (0, 0) if full else PAGE
        colour = harness.target_colour("/full", "go")
        return self.b.win.image().pixel(left + x + 2, top + y + 2) == colour

    def enter(self):
        """The page asks for full screen on a click; returns the shape before."""
        before = self.shape()
        self.b.click_page("/full", "go")
        self.b.win.wait_title(FULL_IN)
        covered = harness.wait_until(self.shape, accept=lambda s: s[:5] == (0, 0) + SCREEN + (True,), timeout=15,
                                     what="the window to cover the screen")
        harness.wait_until(lambda: self.go_drawn_at(True), timeout=15,
                           what="the page at the window's top-left corner, the toolbar hidden")
        self.assertEqual(covered[:5], (0, 0) + SCREEN + (True,))
        return before

    def expect_back(self, before):
        back = harness.wait_until(self.shape, accept=lambda s: s == before, timeout=15,
                                  what="the window back as it was, %r" % (before,))
        self.assertEqual(back, before)
        harness.wait_until(lambda: self.go_drawn_at(False), timeout=15,
                           what="the page below the toolbar again")
        self.assertIsNotNone(self.b.win.image().find_color((0xff, 0xff, 0xff)))

    # ------------------------------------------------------------- tests

    def test_every_way_out_brings_the_window_back_as_it_was(self):
        def esc():
            self.b.win.key("Escape")

        def page_exit():
            self.b.win.click(*self.go_point(True))  # a second click: the page leaves by itself

        def reload():
            self.b.win.key("F5")

        def page_process_ends():
            for pid in self.b.web_processes():
                os.kill(pid, signal.SIGKILL)

        def window_manager():
            net_wm_state(self.session, self.b.win.id, False, "_NET_WM_STATE_FULLSCREEN")

        ways = [("Esc", esc), ("the page's own exit", page_exit), ("a reload", reload),
                ("the window manager", window_manager), ("the page's process ending", page_process_ends)]
        for name, way in ways:
            with self.subTest(way=name):
                self.b.win.wait_title(FULL_OUT, timeout=30)
                before = self.enter()
                way()
                self.expect_back(before)

    def test_the_notice_shows_then_goes(self):
        self.enter()
        # Dark text box at the top centre, over the page.
        def notice_shown():
            img = self.b.win.image()
            return any(notice_face(img.pixel(x, y)) for x in range(SCREEN[0] // 2 - 60, SCREEN[0] // 2 + 60, 4)
                       for y in range(26, 60, 2))
        harness.wait_until(notice_shown, timeout=10, interval=0.1, what="the notice to show")
        harness.wait_until(lambda: not notice_shown(), timeout=30, interval=0.2, what="the notice to go")
        self.assertEqual(self.states() & {"_NET_WM_STATE_FULLSCREEN"}, {"_NET_WM_STATE_FULLSCREEN"})

    def test_a_maximised_window_comes_back_maximised(self):
        net_wm_state(self.session, self.b.win.id, True, "_NET_WM_STATE_MAXIMIZED_VERT",
                     "_NET_WM_STATE_MAXIMIZED_HORZ")
        harness.wait_until(lambda: self.shape()[5], timeout=15, what="the window maximised")
        harness.wait_until(lambda: self.go_drawn_at(False), timeout=15, what="the page laid out again")
        before = self.enter()
        self.assertTrue(before[5])
        self.b.win.key("Escape")
        self.expect_back(before)

    def test_f11_covers_the_screen_and_gives_it_back(self):
        before = self.shape()
        self.b.win.key("F11")
        harness.wait_until(self.shape, accept=lambda s: s[:5] == (0, 0) + SCREEN + (True,), timeout=15,
                           what="the window to cover the screen")
        harness.wait_until(lambda: self.go_drawn_at(True), timeout=15, what="the toolbar hidden")
        self.assertEqual(self.b.win.title(), FULL_OUT, "the page knows nothing of it")
        self.b.win.key("F11")
        self.expect_back(before)

    def test_a_link_to_another_program_asks_in_the_bar_and_leaves_the_page_in_place(self):
        # (link, whether the bar asks): a new window for another program asks as a link does.
        corner = (PAGE[0] + GO[1] + 2, PAGE[1] + GO[2] + 2)
        colour = harness.target_colour("/full", "go")
        for element, asks in (("mail", True), ("none", True), ("twice", True), ("mailnew", True)):
            with self.subTest(link=element):
                # The program offers at most one other program a second, however many clicks.
                time.sleep(1.2)
                mark = self.portal.mark()
                self.b.click_page("/full", element)
                if asks:
                    # The bar above the page pushes the page down; nothing took its place.
                    harness.wait_until(lambda: self.b.win.image().pixel(*corner) != colour, timeout=15,
                                       what="the bar above the page after a click on %s" % element)
                self.assertEqual(self.b.win.title(), FULL_OUT)
                self.assertEqual(self.portal.requests(since=mark), [], "nothing was loaded in the page's place")
                self.assertEqual(self.b.app.windows(), [self.b.win], "no window of its own")
                # Reloading the page takes its unanswered question away with it.
                self.b.win.key("F5")
                harness.wait_until(lambda: self.b.win.image().pixel(*corner) == colour, timeout=15,
                                   what="the page in its place again, its question gone")
        # The page still answers: its own full-screen box still works.
        self.b.click_page("/full", "go")
        self.b.win.wait_title(FULL_IN)

if __name__ == "__main__":
    sys.exit(harness.run_tests())
