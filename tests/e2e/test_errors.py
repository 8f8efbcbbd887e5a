#!/usr/bin/env python3
"""When an address cannot be opened: the program's own page says why, in the
interface language, with the address and a button to try again; it opens the
address again by itself when the network comes back; the address field keeps
the address, Back goes to the page before, and a site's own error pages stay
the site's. Names that do not exist are answered by a resolver of the test's
own on loopback."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import PAGE, SUFFIX, Browser  # noqa: E402

HOME = "https://www.selvara.com/"
NOWHERE = "https://nowhere.invalid/"
RETRY_BLUE = (0x00, 0x67, 0xC0)
NOTICE_PINK = (0xFD, 0xE7, 0xE9)


def caption(title):
    # Every error page's title is in the Basic Multilingual Plane.
    return title[:18] + SUFFIX


class NxResolver:
    """A resolver on 127.0.0.1:53 that answers every question "no such
    name", and /etc/resolv.conf (in this test's mount namespace only)
    pointing at it."""

    def __init__(self, folder):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.questions = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        self.conf = os.path.join(folder, "resolv.conf")
        with open(self.conf, "w") as f:
            f.write("nameserver 127.0.0.1\noptions attempts:1 timeout:5\n")
        subprocess.run(["mount", "--bind", self.conf, "/etc/resolv.conf"], check=True)

    def _serve(self):
        while True:
            try:
                query, peer = self.sock.recvfrom(4096)
            except OSError:
                return
            if len(query) < 12:
                continue
            qid, flags, qdcount = struct.unpack("!HHH", query[:6])
            end = 12
            for _ in range(qdcount):
                while end < len(query) and query[end] != 0:
                    end += query[end] + 1
                end += 5
            name = query[13:end - 5]
            self.questions.append(name)
            answer = struct.pack("!HHHHHH", qid, 0x8000 | (flags & 0x7900) | 0x0080 | 3, qdcount, 0, 0, 0)
            self.sock.sendto(answer + query[12:end], peer)

    def close(self):
        subprocess.run(["umount", "/etc/resolv.conf"], check=False)
        self.sock.close()


class ErrorPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="selvara-e2e-dns-")
        cls.resolver = NxResolver(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.resolver.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb(1920, 1080)

    def route(self, action):
        # The desktop's view of the network: GIO's monitor calls it up while
        # there is a default route. Loopback carries it; nothing leaves.
        subprocess.run(["ip", "route", action, "default", "dev", "lo"], check=True)
        if action == "add":
            self.addCleanup(subprocess.run, ["ip", "route", "del", "default", "dev", "lo"], check=False,
                            stderr=subprocess.DEVNULL)

    def wait_error_page(self, b, title):
        b.win.wait_title(caption(title), timeout=30)
        return b.win.find_color(RETRY_BLUE, timeout=15)

    def click_retry(self, b):
        box = b.win.find_color(RETRY_BLUE, timeout=15)
        b.win.click(box.x + box.width // 2, box.y + box.height // 2)

    def test_portal_off_then_on_again_by_button_by_enter_and_by_itself(self):
        for way in ("button", "enter", "network"):
            with self.subTest(way=way), harness.Session() as session:
                session.start_xvfb(1920, 1080)
                b = Browser(session)
                self.wait_error_page(b, "Connection refused")
                b.wait_field(HOME)
                portal = session.start_portal()
                if way == "button":
                    self.click_retry(b)
                elif way == "enter":
                    b.win.click(*b.field_point())
                    b.win.key("Return")
                else:
                    self.route("add")
                b.win.wait_title(caption("Selvara home"), timeout=30)
                self.assertEqual(len(portal.requests(host=harness.SELVARA, path="/")), 1,
                                 "one retry for one change: %r" % portal.requests())
                b.wait_field(HOME)
                if way == "network":
                    subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)
                self.assertEqual(b.close(), 0)

    def test_network_change_while_the_site_is_still_down_shows_the_page_again(self):
        b = Browser(self.session)
        self.wait_error_page(b, "Connection refused")
        self.route("add")
        # The retry failed the same way: the page is back, armed again for the next change.
        harness.wait_until(lambda: b.win.title(), accept=lambda t: t == caption("Connection refused"),
                           timeout=30, what="the page after the retry")
        subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)
        portal = self.session.start_portal()
        self.route("add")
        b.win.wait_title(caption("Selvara home"), timeout=30)
        self.assertEqual(len(portal.requests(host=harness.SELVARA, path="/")), 1)

    def test_name_that_does_not_resolve_then_back(self):
        portal = self.session.start_portal()
        b = Browser(self.session)
        b.wait_caption("Selvara home")
        b.open("nowhere.invalid")
        self.wait_error_page(b, "Site not found")
        self.assertIn(b"nowhere\x07invalid", self.resolver.questions)
        b.wait_field(NOWHERE)
        b.click_button("back")
        b.wait_caption("Selvara home")
        b.wait_field(HOME)
        b.click_button("forward")
        self.wait_error_page(b, "Site not found")
        b.wait_field(NOWHERE)
        self.assertEqual(portal.requests(path="/nowhere"), [])

    def test_chinese_interface(self):
        b = Browser(self.session, env={"LANGUAGE": "zh_CN"})
        self.wait_error_page(b, "网站拒绝了连接")
        b.open("nowhere.invalid")
        self.wait_error_page(b, "找不到该网站")

    def test_certificate_refused_with_no_way_past(self):
        certdir = self.session.path("untrusted-ca")
        os.makedirs(certdir)
        harness.make_certs(certdir)
        portal = self.session.start_portal(certdir=certdir)
        b = Browser(self.session)
        self.wait_error_page(b, "Certificate error")
        b.wait_field(HOME)
        # Trying again meets the same certificate.
        self.click_retry(b)
        b.win.wait_title(caption("Certificate error"))
        self.assertEqual(portal.requests(), [], "a request went over an untrusted connection")

    def test_a_sites_own_error_page_stays(self):
        self.session.start_portal()
        b = Browser(self.session)
        b.wait_caption("Selvara home")
        b.open("www.selvara.com/no-such-page", "Not found")
        b.wait_field("https://www.selvara.com/no-such-page")


def tree_leftovers(pid, stderr_path):
    """Processes that are still of a program's tree after it ended: in its
    session, or holding its stderr."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            sid = int(fields[3])
            err = os.readlink("/proc/%s/fd/2" % entry)
        except OSError:
            continue
        if sid == pid or err == stderr_path:
            found.append((int(entry), harness.proc_name(int(entry))))
    return found


class EngineCannotStartTest(unittest.TestCase):
    """A home folder on a full disk and no runtime folder: the sandbox of
    the page process cannot write its start-up information."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb(1920, 1080)
        self.portal = self.session.start_portal()
        self.home = self.session.path("full-home")
        os.makedirs(self.home)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k,mode=0700", "selvara-full-home", self.home],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "--lazy", self.home], check=False)
        fd = os.open(os.path.join(self.home, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, bytes(4096)) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)

    def test_page_area_says_why_toolbar_works_nothing_stays(self):
        env = {"HOME": self.home, "XDG_RUNTIME_DIR": ""}
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            env[var] = ""
        b = Browser(self.session, env=env, name="full")
        box = b.win.find_color(NOTICE_PINK, timeout=30)
        self.assertGreaterEqual(box.y, PAGE[1], "the notice is in the page area")
        line = "selvara-browser: the page engine could not start: No space left on device"
        failures = lambda: b.app.output()[1].count(line)  # noqa: E731
        first = harness.wait_until(failures, accept=lambda n: n >= 1, timeout=15, what="the reason on stderr")
        # The toolbar: the field takes an address, Enter asks the engine again,
        # which fails the same way; the buttons answer.
        b.type_address("www.selvara.com/b")
        self.assertEqual(b.field_text(), "www.selvara.com/b")
        b.win.key("Return")
        harness.wait_until(failures, accept=lambda n: n > first, timeout=30, what="the engine asked again")
        b.click_button("home")
        b.wait_field("https://www.selvara.com")
        self.assertEqual(len(b.top_level_windows()), 1)
        b.win.find_color(NOTICE_PINK, timeout=30)
        pid = b.app.pid
        self.assertEqual(b.close(), 0)
        harness.wait_until(lambda: tree_leftovers(pid, self.session.path("full.stderr")), accept=lambda v: v == [],
                           timeout=30, interval=0.2, what="no process of the program's tree")


if __name__ == "__main__":
    sys.exit(harness.run_tests())
