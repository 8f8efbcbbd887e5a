#!/usr/bin/env python3
"""The real browser under strain: its render process killed while pages load,
a missing engine or an unusable profile, an allocator preloaded in its place,
two instances on one profile, pages that flood it with window requests or never
return, and hostile text in the address field and in titles. It must stay up,
with its one window, usable."""

import os
import random
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BROWSER, PROFILE, Browser, browser_without_engine, caption  # noqa: E402

SELVARA, MORVANE = harness.SELVARA, harness.MORVANE
PWNED = re.compile(r"^/pwned")
# A render process that dies within this many seconds of the previous crash
# is not brought back by itself.
CRASH_WINDOW = 10.0
# What the program says on stderr when the page engine cannot start.
ENGINE_NOT_STARTED = ("selvara-browser: no page engine", "selvara-browser: the page engine module has no entry point",
                      "selvara-browser: cannot use the profile folder",
                      "selvara-browser: cannot create the page engine's environment")
MIB = 1024


def log(text):
    print(text, file=sys.stderr, flush=True)


class ReliabilityTest(unittest.TestCase):
    SCREEN = (1920, 1080)

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb(*self.SCREEN)
        self.portal = self.session.start_portal()

    def start(self, **kw):
        b = Browser(self.session, **kw)
        b.wait_caption("Selvara home")
        return b

    def assert_alive(self, b, what=""):
        """The browser runs and shows exactly one top-level window."""
        if not b.app.running():
            self.fail("the browser exited (status %s) %s; stderr ends:\n%s"
                      % (b.app.proc.returncode, what, b.stderr_tail()))
        self.assertEqual(len(b.top_level_windows()), 1, "top-level windows %s" % what)

    def assert_no_crash_output(self, b):
        err = b.app.output()[1]
        for marker in ("-CRITICAL **", "ERROR **", "Segmentation fault", "AddressSanitizer"):
            self.assertNotIn(marker, err, "stderr ends:\n" + err[-3000:])

    def memory_mib(self, b):
        return sum(b.memory_kib().values()) // MIB

    def engine_outcome(self, b):
        """How the engine's first attempt (at the first navigation) ended:
        "pages" once the home page shows, "none" once the program has said why
        the engine did not start, None until one of them is so."""
        self.assert_alive(b)
        if b.win.title() == caption("Selvara home"):
            return "pages"
        err = b.app.output()[1]
        return "none" if any(m in err for m in ENGINE_NOT_STARTED) else None

    def check_usable(self, b, mark):
        outcome = harness.wait_until(lambda: self.engine_outcome(b), timeout=30, interval=0.1,
                                     what="the home page, or the program's word that the engine did not start")
        pages = outcome == "pages"
        if not pages:
            self.assertEqual(b.win.title(), "Form1")
            self.assertEqual(self.portal.requests(since=mark), [], "Form1 yet a page was asked for")
        b.type_address("www.selvara.com/b")
        self.assertEqual(b.field_text(), "www.selvara.com/b")
        b.win.key("Return")
        if pages:
            b.wait_caption("Page B")
        for button, address in [("morvane", "https://www.morvane.com"),
                                ("vandrel", "https://www.selvara.com/zidian/bujian/"),
                                ("home", "https://www.selvara.com"), ("back", None), ("forward", None),
                                ("refresh", None), ("go", None), ("selvara", "https://www.selvara.com")]:
            b.click_button(button)
            if address is not None:
                harness.wait_until(b.field_text, lambda v: v in (address, address.rstrip("/") + "/"),
                                   timeout=15, what="the field after %s" % button)
            self.assert_alive(b, "after %s" % button)
        if not pages:
            self.assertEqual(b.win.title(), "Form1")
        log("%s: %s, usable" % (b.app.name, "pages shown" if pages else "Form1 with an empty page area"))
        self.assertEqual(b.close(), 0, "exit status after closing the window")
        self.assert_no_crash_output(b)


class RenderProcessKills(ReliabilityTest):
    KILLS = 50
    # Every SPACED-th kill comes more than CRASH_WINDOW after the one before.
    SPACED = 7
    MARGIN = 1.0
    MAX_KILL_DELAY = 1.5
    MAX_ANSWER_MS = 1000
    # How long a page is watched for a reload it must not make by itself.
    QUIET = 1.0

    def test_render_process_killed_at_random_moments_while_pages_load(self):
        seed = int(os.environ.get("SELVARA_E2E_SEED") or time.time_ns() % (1 << 32))
        log("render process kills: seed %d (set SELVARA_E2E_SEED to repeat)" % seed)
        rng = random.Random(seed)
        began = time.monotonic()
        b = self.start()
        shown = {"/": "Selvara home"}  # path of the page last shown -> its title
        last_kill = None
        tally = {"by itself": 0, "after Refresh": 0, "before the answer": 0, "after the answer": 0}
        for i in range(self.KILLS):
            n = i + 1
            if i % self.SPACED == 0 and last_kill is not None:
                time.sleep(max(0.0, last_kill + CRASH_WINDOW + self.MARGIN - time.monotonic()))
            ms = rng.randrange(self.MAX_ANSWER_MS)
            delay = rng.uniform(0, self.MAX_KILL_DELAY)
            path = "/load?n=%d&ms=%d" % (n, ms)
            pages = dict(shown, **{path: "Load %d" % n})
            b.wait_web_process()
            mark = self.portal.mark()
            b.open("www.selvara.com" + path)
            asked = self.portal.wait_for_request(SELVARA, path, since=mark)
            time.sleep(max(0.0, asked["time"] + delay - time.time()))
            victims = b.kill_web_processes()
            killed, killed_wall = time.monotonic(), time.time()
            tally["before the answer" if delay * 1000 < ms else "after the answer"] += 1
            self.assertTrue(victims, "kill %d: no render process to kill" % n)
            gap = None if last_kill is None else killed - last_kill
            last_kill = killed
            what = "after kill %d (%.2f s into the load, answer after %d ms, %s s after the kill before)" % (
                n, delay, ms, "no kill" if gap is None else "%.1f" % gap)
            if gap is None or gap > CRASH_WINDOW + self.MARGIN:
                back = self.wait_back(b, pages, killed_wall, 15, what + ": no reload by itself")
                tally["by itself"] += 1
            else:
                if gap < CRASH_WINDOW - self.MARGIN:
                    # The program shows nothing when it leaves a crashed page alone, so no
                    # event can end this watch for a reload it must not make.
                    time.sleep(self.QUIET)
                    self.assertEqual(self.reloads(pages, killed_wall), [],
                                     what + ": reloaded by itself within %.0f s of a crash" % CRASH_WINDOW)
                clicked = time.time()
                self.assert_alive(b, what)
                b.click_button("refresh")
                back = self.wait_back(b, pages, clicked, 15, what + ": Refresh brought nothing back")
                tally["after Refresh"] += 1
            shown = {back: pages[back]}
            self.assert_alive(b, what)
        log("render process kills: %d in %.0f s (%d while the page's answer was held, %d after it), browser "
            "survived all; page back by itself %d times, after Refresh %d"
            % (self.KILLS, time.monotonic() - began, tally["before the answer"], tally["after the answer"],
               tally["by itself"], tally["after Refresh"]))

    def reloads(self, pages, since_wall):
        return [r for r in self.portal.requests(host=SELVARA) if r["time"] >= since_wall and r["path"] in pages]

    def wait_back(self, b, pages, since_wall, timeout, what):
        """Wait until one of pages was requested after since_wall and the
        caption shows its title; returns its path."""
        def probe():
            if not b.app.running():
                raise harness.ProcessExited("the browser exited; stderr ends:\n" + b.stderr_tail())
            title = b.win.title()
            for r in reversed(self.reloads(pages, since_wall)):
                if title == caption(pages[r["path"]]):
                    return r["path"]
            return "caption %r, pages asked for %r, render processes %r" % (
                title, [r["path"] for r in self.reloads(pages, since_wall)], b.web_processes())
        try:
            return harness.wait_until(probe, accept=lambda r: r in pages, timeout=timeout, interval=0.1,
                                      what="a page back")
        except harness.WaitTimeout as e:
            self.fail("%s: %s" % (what, e))


class UnusableSetups(ReliabilityTest):
    def read_only(self, path):
        """Mount path on itself read-only (this test's mount namespace only)."""
        harness.run_tool(["mount", "--bind", path, path])
        self.addCleanup(harness.run_tool, ["umount", "-l", path], check=False)
        harness.run_tool(["mount", "-o", "remount,bind,ro", path])
        probe = os.path.join(path, "probe")
        try:
            open(probe, "w").close()
        except OSError:
            return
        raise harness.E2EError("%s is still writable" % path)

    def test_window_stays_usable_without_engine_or_usable_profile(self):
        root = self.session.path("setups")

        def profile_is_a_file(data):
            with open(os.path.join(data, PROFILE), "w") as f:
                f.write("not a folder\n")

        def profile_read_only(data):
            os.mkdir(os.path.join(data, PROFILE), 0o700)
            self.read_only(os.path.join(data, PROFILE))

        def data_home_read_only(data):
            self.read_only(data)

        rows = [
            ("engine module missing", None),
            ("profile folder is a file", profile_is_a_file),
            ("profile folder read-only", profile_read_only),
            ("data folder read-only", data_home_read_only),
        ]
        for name, prepare in rows:
            with self.subTest(setup=name):
                mark = self.portal.mark()
                if prepare is None:
                    b = browser_without_engine(self.session)
                else:
                    data = os.path.join(root, name.replace(" ", "-"))
                    os.makedirs(data, mode=0o700)
                    prepare(data)
                    b = Browser(self.session, env={"XDG_DATA_HOME": data}, name="browser-" + os.path.basename(data))
                self.check_usable(b, mark)


class PreloadedAllocator(ReliabilityTest):
    ALLOCATOR = os.path.join(os.path.dirname(BROWSER), "libselvara-test-alloc.so")

    def test_an_allocator_preloaded_in_the_programs_place_serves_the_engine_too(self):
        # The engine's libraries look their symbols up among their own
        # dependencies first; with an allocator preloaded they must not, or
        # blocks from the preloaded heap reach libc's free and the other way.
        if not os.path.exists(self.ALLOCATOR):
            self.fail("%s is missing: build the tests first" % self.ALLOCATOR)
        mark = self.portal.mark()
        b = Browser(self.session, env={"LD_PRELOAD": self.ALLOCATOR}, name="browser-preloaded")
        try:
            b.wait_caption("Selvara home")
        except harness.WaitTimeout:
            self.assert_alive(b, "with an allocator preloaded")
            raise
        self.check_usable(b, mark)
        err = b.app.output()[1]
        for marker in ("preload-alloc:", "free(): invalid pointer", "double free", "corrupted"):
            self.assertNotIn(marker, err, "stderr ends:\n" + err[-3000:])


class SharedProfile(ReliabilityTest):
    SCREEN = (3000, 1200)

    def test_two_instances_on_one_profile_keep_their_cookies(self):
        root = self.session.path("shared")
        env = {}
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                         ("XDG_RUNTIME_DIR", "runtime")):
            env[var] = os.path.join(root, sub)
            os.makedirs(env[var], mode=0o700)
        tokens = {"one": "%08x" % random.getrandbits(32), "two": "%08x" % random.getrandbits(32)}
        browsers = {}
        for name, x in (("one", 0), ("two", 1500)):
            b = Browser(self.session, env=env, name="browser-" + name)
            harness.run_tool(["xdotool", "windowmove", str(b.win.id), str(x), "0"], env=self.session.x_env())
            harness.wait_until(b.win.geometry, lambda g: (g.x, g.y) == (x, 0), timeout=10, what="window moved")
            browsers[name] = b
        for name, b in browsers.items():
            with self.subTest(instance=name):
                b.wait_caption("Selvara home")
                self.assert_alive(b)
        self.assertEqual(len(self.portal.requests(host=SELVARA, path="/")), 2)
        for name, b in browsers.items():
            b.open("www.selvara.com/setcookie?name=%s&value=%s" % (name, tokens[name]), title="Cookie set")
            b.open("www.selvara.com/cookie?name=" + name, title="%s=%s" % (name, tokens[name]))
        for name, b in browsers.items():
            with self.subTest(closing=name):
                self.assertEqual(b.close(), 0)
                self.assert_no_crash_output(b)
        later = self.start(env=env, name="browser-later")
        for name, token in tokens.items():
            with self.subTest(cookie=name):
                later.open("www.selvara.com/cookie?name=" + name)
                later.wait_caption("%s=%s" % (name, token))


class Floods(ReliabilityTest):
    STORM_SECONDS = 30
    # Growth of the browser's and its WebKit processes' resident memory that
    # a leak of a few dozen KiB per window request would pass.
    MEMORY_GROWTH_MIB = 384

    def test_window_open_storms(self):
        b = self.start()
        for kind in ("js", "other", "self"):
            with self.subTest(kind=kind):
                self.storm(b, kind)
        self.assertEqual(self.portal.requests(path=PWNED), [])

    def storm(self, b, kind):
        if not b.win.title() == caption("Selvara home"):
            b.click_button("home")
            b.wait_caption("Selvara home")
        memory = {"start": self.memory_mib(b)}
        mark = self.portal.mark()
        until = time.time() + self.STORM_SECONDS + 1
        b.open("www.selvara.com/storm?kind=%s&until=%d" % (kind, until * 1000), title="Storm " + kind)
        started = time.time()
        windows = set()
        typed_back = None
        while time.time() < started + self.STORM_SECONDS * 0.75:
            windows.add(len(b.top_level_windows()))
            self.assert_alive(b, "during the %s storm" % kind)
            if "middle" not in memory and time.time() >= started + self.STORM_SECONDS / 2:
                memory["middle"] = self.memory_mib(b)
                if kind == "self":
                    # Each new document of the storm puts its address in the field.
                    typed_back = b.field_text()
                else:
                    b.type_address("typed during the storm")
                    typed_back = b.field_text()
            time.sleep(1)
        memory["end"] = self.memory_mib(b)
        # Home, while the storm still runs.
        home = self.portal.mark()
        b.click_button("home")
        try:
            harness.wait_until(b.win.title, lambda t: t == caption("Selvara home"), timeout=max(0.5, until - time.time()),
                               what="Home to take the view home")
            went_home = "worked"
        except harness.WaitTimeout:
            asked = self.portal.requests(host=SELVARA, path="/", since=home)
            went_home = "did NOT take the view home (%s; caption %r)" % (
                "/ was requested" if asked else "/ was never requested", b.win.title())
        if went_home != "worked":
            # The page ends its storm by its own clock and says so in its title.
            try:
                b.win.wait_title(caption("Storm %s over" % kind), timeout=max(0.0, until - time.time()) + 20)
            except harness.WaitTimeout:
                pass  # said below, with what Home did
        memory["after"] = self.memory_mib(b)
        self.assert_alive(b, "after the %s storm" % kind)
        reports = self.portal.requests(host=SELVARA, path=re.compile(r"^/report\?"), since=mark)
        calls = max([int(re.search(r"calls=(\d+)", r["path"]).group(1)) for r in reports] or [0])
        loads = len(self.portal.requests(host=SELVARA, path=re.compile(r"^/storm\?"), since=mark))
        requests = len(self.portal.requests(since=mark))
        log("window.open storm %s: %s window(s); memory MiB %s; window.open calls reported by one page %d, "
            "storm page loads %d, requests at the portal %d; Home during the storm %s"
            % (kind, sorted(windows), memory, calls, loads, requests, went_home))
        # The storm did run: thousands of calls, or for "self" hundreds of new starts.
        if kind == "self":
            self.assertGreaterEqual(loads, 100)
        else:
            self.assertGreaterEqual(calls, 1000)
        self.assertEqual(windows, {1})
        if kind == "self":
            self.assertTrue(typed_back.startswith("https://www.selvara.com/storm?kind=self"), typed_back)
        else:
            self.assertEqual(typed_back, "typed during the storm")
        for when in ("middle", "end", "after"):
            self.assertLessEqual(memory[when], memory["start"] + self.MEMORY_GROWTH_MIB, "memory %s" % when)
        self.assertTrue(went_home == "worked", "Home during the %s storm %s" % (kind, went_home))

    def test_page_that_never_returns(self):
        b = self.start()
        for host in (SELVARA, MORVANE):
            with self.subTest(host=host):
                start = self.memory_mib(b)
                b.open(host + "/hang", title="Hang")
                spinning = self.wait_spinning(b)
                b.type_address("typed while the page hangs")
                self.assertEqual(b.field_text(), "typed while the page hangs")
                hung = self.memory_mib(b)
                mark = self.portal.mark()
                clicked = time.time()
                b.click_button("home")
                self.portal.wait_for_request(SELVARA, "/", since=mark, timeout=20)
                b.wait_caption("Selvara home", timeout=20)
                log("hung page on %s: render process %d spinning; memory MiB before %d, hung %d, home %d; "
                    "Home took %.1f s" % (host, spinning, start, hung, self.memory_mib(b), time.time() - clicked))
                self.assert_alive(b)
                self.assertLessEqual(hung, start + self.MEMORY_GROWTH_MIB)

    def test_reload_keys_on_a_page_that_never_returns(self):
        b = self.start()
        for keys in (["F5"], ["ctrl+F5"]):
            with self.subTest(keys=keys):
                b.open(SELVARA + "/hang", title="Hang")
                spinning = self.wait_spinning(b)
                mark = self.portal.mark()
                b.win.key(*keys)
                # The stuck process is ended and the page asked for again.
                self.portal.wait_for_request(SELVARA, "/hang", since=mark, timeout=20)
                b.wait_caption("Hang", timeout=20)
                log("%s on a hung page: render process %d replaced" % ("+".join(keys), spinning))
                self.assert_alive(b)

    def wait_spinning(self, b):
        """A render process whose thread never sleeps: the page's endless loop.
        Measured as time on a core or waiting for one, not as CPU time alone,
        which a busy machine would share out below any fixed share."""
        def probe():
            began = time.monotonic()
            before = {p: harness.runnable_seconds(p) for p in b.web_processes()}
            time.sleep(1.0)
            elapsed = time.monotonic() - began
            seen = {}
            for p, threads in before.items():
                try:
                    after = harness.runnable_seconds(p)
                except OSError:
                    continue
                seen[p] = round(max([after[t] - threads[t] for t in threads if t in after] or [0.0]), 2)
                if seen[p] >= 0.7 * elapsed:
                    return p
            return "no thread runnable for 70%% of %.1f s: %r" % (elapsed, seen)
        return harness.wait_until(probe, accept=lambda r: isinstance(r, int), timeout=15, interval=0,
                                  what="a render process in an endless loop")


class HostileInput(ReliabilityTest):
    def test_pasted_megabyte_entry_is_kept_whole_and_survived(self):
        b = self.start()
        entry = b"www.selvara.com/a?q=" + b"x" * ((1 << 20) - 20)
        b.paste_address(entry)
        kept = harness.wait_until(b.field_bytes, lambda v: len(v) > 1000, timeout=30, interval=0.5,
                                  what="the pasted entry in the field")
        b.win.key("Return")
        # The portal refuses a request line this long with its "Error response"
        # page: that page in the view is the Enter handled and the whole address asked for.
        b.win.wait_title(caption("Error response"), timeout=30)
        self.assert_alive(b, "after Enter on a 1 MB entry")
        shown = b.field_bytes()
        self.assertTrue(shown == b"https://" + entry, "the field after Enter holds %d bytes: %r..." % (len(shown), shown[:40]))
        b.open("www.selvara.com/b", title="Page B")
        self.assertEqual(b.field_text(), "https://www.selvara.com/b")
        self.assert_alive(b)
        log("1 MB paste: the field kept %d of %d bytes" % (len(kept), len(entry)))
        self.assertEqual(len(kept), len(entry), "the field cut the pasted entry")
        self.assertTrue(kept == entry, "the field changed the pasted entry")

    def test_control_characters_and_lone_surrogates_in_the_field(self):
        b = self.start()
        any_outcome = object()
        rows = [  # pasted bytes, the request and title it leads to (None: nothing opens)
            # Code units up to U+0020 are trimmed from both ends ...
            (b"\x01\x02\x1f  www.selvara.com/b\x1e\x0b", ("/b", "Page B")),
            # ... and only those: DEL keeps the controls before it in the path.
            (b"\x01\x02\x1f  www.selvara.com/b\x1e\x0b\x7f", ("/b%1E%0B%7F", "Not found")),
            (b"\x01\x1f\x0b\t ", None),
            # Lone surrogates as CESU-8 bytes, which are not UTF-8: whatever
            # X and GTK make of them must not hurt.
            (b"www.selvara.com/a\xed\xa0\x80", any_outcome),
            (b"\xed\xb0\x80www.selvara.com/a", any_outcome),
        ]
        for entry, outcome in rows:
            with self.subTest(entry=entry):
                b.open("www.selvara.com/a", title="Page A")
                mark = self.portal.mark()
                b.paste_address(entry)
                held = b.field_bytes()
                held.decode("utf-8")  # the field only ever holds text
                if outcome is not any_outcome:
                    self.assertEqual(held, entry, "the field changed the pasted text")
                b.win.key("Return")
                if outcome is None:
                    # Escape puts the page's address back in the field: once it shows, the Enter
                    # before it has been handled. A load it wrongly began would end in a page or an
                    # error page with nothing the test can wait for, so that is watched for a while.
                    b.win.key("Escape")
                    b.wait_field("https://www.selvara.com/a")
                    time.sleep(2)
                    self.assertEqual(b.win.title(), caption("Page A"))
                    self.assertEqual(self.portal.requests(since=mark), [])
                elif outcome is not any_outcome:
                    path, title = outcome
                    self.portal.wait_for_request(SELVARA, path, since=mark)
                    b.wait_caption(title)
                log("pasted %r: the field held %r, then Enter: %r" % (entry, held, b.win.title()))
                if outcome is any_outcome:
                    # Whatever the Enter began, an address typed after it is handled after it.
                    b.open("www.selvara.com/b", title="Page B")
                self.assert_alive(b)
        # Typed, not pasted: characters outside the BMP and format characters
        # reach the page's address whole.
        text = "\U0001F600\u00e9\u6f22\u202eZ"
        b.type_address("www.selvara.com/title?t=" + text)
        b.win.key("Return")
        b.wait_caption(text)
        self.assert_alive(b)

    def test_long_and_broken_titles(self):
        b = self.start()
        letters = harness.title_of_length

        def units(text):
            data = text.encode("utf-16-le", "surrogatepass")
            return ",".join("%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))

        # The page, the title as UTF-16 (lone surrogates allowed), and the
        # caption: 18 code units of it, a lone surrogate among them shown as U+FFFD.
        rows = [
            ("/title?len=100000", letters(100000), "ABCDEFGHIJKLMNOPQR ...  - Orlimar"),
            ("/title/units?u=%s&pad=100000" % units("\ud800"), "\ud800" + letters(100000),
             "\ufffdABCDEFGHIJKLMNOPQ ...  - Orlimar"),
            ("/title/units?u=" + units("A\udc00B"), "A\udc00B", "A\ufffdB ...  - Orlimar"),
            ("/title/units?u=" + units("\ud800\ud800A"), "\ud800\ud800A", "\ufffd\ufffdA ...  - Orlimar"),
            ("/title/units?u=" + units(letters(17) + "\ude00\ud83d"), letters(17) + "\ude00\ud83d",
             "ABCDEFGHIJKLMNOPQ\ufffd ...  - Orlimar"),
            ("/title/units?u=" + units(letters(16) + "\ud83d\ude00Z"), letters(16) + "\ud83d\ude00Z",
             "ABCDEFGHIJKLMNOP\U0001F600 ...  - Orlimar"),
            ("/title/units?u=" + units("\x01A\x1f\x7fB"), "\x01A\x1f\x7fB", "\x01A\x1f\x7fB ...  - Orlimar"),
            ("/title/units?u=%s&pad=100000" % units("\u6f22\u5b57\u202e"), "\u6f22\u5b57\u202e" + letters(100000),
             "\u6f22\u5b57\u202eABCDEFGHIJKLMNO ...  - Orlimar"),
        ]
        for path, title, expected in rows:
            with self.subTest(path=path[:60]):
                b.open("www.selvara.com" + path)
                b.win.wait_title(expected, timeout=20)
                self.assert_alive(b)
        log("titles tried: %s" % ", ".join(repr(t[:20]) + ("... (%d units)" % len(t) if len(t) > 20 else "")
                                           for _, t, _ in rows))


if __name__ == "__main__":
    sys.exit(harness.run_tests())
