#!/usr/bin/env python3
"""What pages cannot do to the real browser: open anything but a web address
in a new window, reach the user's files from their render process, or read
the profile of another user."""

import os
import re
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

import portal as portal_pages  # noqa: E402
from browser import BROWSER, PAGE, PROFILE, Browser  # noqa: E402

SELVARA, MORVANE, FRAMES = harness.SELVARA, harness.MORVANE, harness.FRAMES
PWNED = re.compile(r"^/pwned")

# How a frame asks: (via, auto) = a click on a window.open button, a click on
# a target=_blank link, or window.open from its load handler with no click.
ROUTES = [("open", False), ("link", False), ("open", True)]


class SecurityTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()

    def start(self, argv=None, env=None):
        b = Browser(self.session, argv=argv, env=env)
        b.wait_caption("Selvara home")
        return b


class NewWindowSchemes(SecurityTest):
    def ask(self, b, kind, via, auto):
        """Open the canary page whose cross-origin frame asks for a window on
        a `kind` address, make the frame ask, and wait until it has."""
        query = "kind=%s&via=%s%s" % (kind, via, "&auto=1" if auto else "")
        mark = self.portal.mark()
        # A frame that asks by itself may replace the page before its title is
        # ever seen; then the page's own request shows that it was opened.
        b.open("www.selvara.com/xframe?" + query, title=None if auto else "Xframe")
        self.portal.wait_for_request(SELVARA, re.compile(r"^/xframe\?"), since=mark)
        asked = re.compile(r"^/asked\?kind=%s&via=%s&auto=%d&" % (re.escape(kind), via, auto))
        self.portal.wait_for_request(FRAMES, re.compile(r"^/evil\?"), since=mark)
        # The frame's document paints the frame's box, so once that colour
        # shows, its handlers are in place and one click is enough.
        if not auto:
            b.click_page("/xframe", "frame", timeout=20)
        self.portal.wait_for_request(FRAMES, asked, since=mark, timeout=20)
        return "https://www.selvara.com/xframe?" + query, mark

    def test_web_addresses_are_followed_by_every_route(self):
        # The control for the test below: each route does reach the window.
        # A percent-encoded scheme is no scheme at all: the address is a path
        # on the frame's own host, followed as such and never decoded.
        rows = [
            ("safe", MORVANE, re.compile(r"^/$"), "Morvane home", "https://www.morvane.com/"),
            # (the HTTP client may send the unreserved letters decoded)
            ("js-pct-scheme", FRAMES, re.compile(r"^/(%6A%61|ja)vascript:"), "Not found",
             "https://frames.test/%6A%61vascript:"),
        ]
        b = self.start()
        for kind, host, path, title, field in rows:
            for via, auto in ROUTES:
                with self.subTest(kind=kind, via=via, auto=auto):
                    _, mark = self.ask(b, kind, via, auto)
                    self.portal.wait_for_request(host, path, since=mark)
                    b.wait_caption(title)
                    harness.wait_until(b.field_text, lambda v: v.startswith(field), timeout=15,
                                       what="the field to show %s..." % field)
                    self.assertEqual(len(b.top_level_windows()), 1)
                    self.assertEqual(self.portal.requests(path=PWNED, since=mark), [])

    def test_frames_open_nothing_but_web_addresses(self):
        b = self.start()
        kinds = [k for k in portal_pages.OPEN_KINDS if k not in ("safe", "js-pct-scheme")]
        for kind in kinds:
            for via, auto in ROUTES:
                if kind == "empty" and via == "link":
                    continue  # an empty href is the frame's own https address
                with self.subTest(kind=kind, via=via, auto=auto):
                    address, mark = self.ask(b, kind, via, auto)
                    # The frame's script waits in window.open for the program's answer, so
                    # the page answering a click after it shows the request was decided.
                    b.click_page("/xframe", "show")
                    b.wait_caption("canary=0")
                    self.assertEqual(len(b.top_level_windows()), 1)
                    self.assertEqual(b.field_text(), address)
                    self.assertEqual(self.portal.requests(path=PWNED, since=mark), [])
        self.assertEqual(self.portal.requests(path=PWNED), [])
        self.assertTrue(b.app.running())


    def test_a_frame_of_another_site_offers_no_other_program_in_the_pages_name(self):
        # Its click on a link to mailto: (target=_top, target=_blank) or on a
        # window.open button must raise no bar naming the portal: the bar
        # would push the page, the canary button first, down.
        b = self.start()
        x, y = portal_pages.TARGETS["/xframe"]["show"][1:3]
        corner = (PAGE[0] + x + 2, PAGE[1] + y + 2)
        colour = harness.target_colour("/xframe", "show")
        for via in ("top", "link", "open"):
            with self.subTest(via=via):
                address, mark = self.ask(b, "mailto", via, False)
                # The program hears the frame's request before the page's answer
                # to a later click, so once that answer shows it has decided; a
                # bar would have pushed the canary button out from under the click.
                b.click_page("/xframe", "show")
                b.wait_caption("canary=0")
                self.assertEqual(b.win.image().pixel(*corner), colour, "a bar above the page")
                self.assertEqual(b.field_text(), address)
                self.assertEqual(len(b.top_level_windows()), 1)


class Sandbox(SecurityTest):
    def test_render_processes_are_confined(self):
        b = self.start()
        env = b.env()
        planted = os.path.join(env["HOME"], "planted-secret.txt")
        with open(planted, "w") as f:
            f.write("not for pages\n")
        cookies = os.path.join(env["XDG_DATA_HOME"], PROFILE, "cookies.sqlite")
        self.assertTrue(os.path.exists(cookies), "the engine keeps its cookies in the profile")
        mine = harness.namespaces(b.app.pid)
        webs = b.wait_web_process()
        for pid in webs:
            with self.subTest(pid=pid):
                theirs = harness.namespaces(pid)
                for kind in ("mnt", "pid", "net"):
                    self.assertNotEqual(theirs[kind], mine[kind], "%s namespace shared" % kind)
                status = harness.proc_status(pid)
                self.assertEqual(status.get("Seccomp"), "2", "no seccomp filter")
                self.assertEqual(status.get("NoNewPrivs"), "1")
                root = "/proc/%d/root" % pid
                self.assertTrue(os.path.isdir(root + "/usr/lib"), "the process's own view of the files")
                self.assertFalse(os.path.exists(root + planted), "the user's home is visible")
                self.assertFalse(os.path.exists(root + cookies), "the cookie store is visible")
        print("render processes %s: namespaces %s (browser %s)"
              % (webs, harness.namespaces(webs[0]), mine), file=sys.stderr)

    def test_profile_folder_is_created_owner_only(self):
        # umask 000: only the program's own modes keep others out.
        argv = ["/bin/sh", "-c", 'umask 000 && exec "$0"', BROWSER]
        root = self.session.path("profiles")
        rows = [  # case, environment, folder that existed, folders the program makes in it
            ("data home exists", {"XDG_DATA_HOME": os.path.join(root, "a")}, "a", [PROFILE]),
            ("data home missing", {"XDG_DATA_HOME": os.path.join(root, "b", "new", "data")}, "b",
             ["new", "new/data", "new/data/" + PROFILE]),
            ("no data home", {"XDG_DATA_HOME": "", "HOME": os.path.join(root, "c")}, "c",
             [".local", ".local/share", ".local/share/" + PROFILE]),
        ]
        for name, env, base, made in rows:
            os.makedirs(os.path.join(root, base), mode=0o700)
            with self.subTest(case=name):
                b = Browser(self.session, argv=argv, env=env, name="browser-" + base)
                b.wait_caption("Selvara home")
                self.assertEqual(harness.proc_status(b.app.pid).get("Umask"), "0000")
                for rel in made:
                    st = os.stat(os.path.join(root, base, rel))
                    self.assertTrue(stat.S_ISDIR(st.st_mode), rel)
                    self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(0o700), rel)
                    self.assertEqual(st.st_uid, os.getuid(), rel)
                b.app.stop()


if __name__ == "__main__":
    sys.exit(harness.run_tests())
