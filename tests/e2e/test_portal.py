#!/usr/bin/python3
"""Self-test of the end-to-end test infrastructure: netns-run, portal.py and
harness.py. Needs no browser; needs root.

    python3 tests/e2e/test_portal.py

re-runs itself inside netns-run (with a fresh test CA) and ends with the line
"N passed, M failed". `python3 -m unittest discover -s tests/e2e` works too.
"""

import base64
import glob
import html.parser
import http.client
import json
import os
import shutil
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import parse_qs, quote, unquote, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import portal  # noqa: E402

harness.ensure_netns()

HTTP_PORT = 8080
FIXTURE = os.path.join(HERE, "fixture_window.py")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

SESSION = None
PORTAL = None


def setUpModule():
    global SESSION, PORTAL
    SESSION = harness.Session()
    PORTAL = SESSION.start_portal(port=443, http_port=HTTP_PORT)


def tearDownModule():
    SESSION.close()


# --------------------------------------------------------------------- helpers

class Parsed(html.parser.HTMLParser):
    """Title text and the attributes of every element that has an id."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.ids = {}
        self.scripts = []
        self._in = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        a["<tag>"] = tag
        if "id" in a:
            self.ids[a["id"]] = a
        if tag == "title":
            self.title = ""
        if tag in ("title", "script"):
            self._in = tag
            if tag == "script":
                self.scripts.append("")

    def handle_endtag(self, tag):
        if tag == self._in:
            self._in = None

    def handle_data(self, data):
        if self._in == "title":
            self.title += data
        elif self._in == "script":
            self.scripts[-1] += data


def fetch(host, path, method="GET", body=None, headers=None, port=443,
          tls=True, context=None, timeout=15):
    """One request to the portal on 127.0.0.1 (names resolve there anyway).
    Returns (status, body text)."""
    if tls:
        conn = http.client.HTTPSConnection(
            host, port, timeout=timeout,
            context=context or ssl.create_default_context())
    else:
        conn = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, r.read().decode("utf-8")
    finally:
        conn.close()


def title_of(host, path):
    status, text = fetch(host, path)
    return status, Parsed(text).title


def netns_run(args, timeout=60):
    return subprocess.run([harness.NETNS_RUN, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def make_ca(directory, name):
    """A throwaway self-signed CA (PEM path)."""
    key = os.path.join(directory, name + ".key")
    pem = os.path.join(directory, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                    "-out", pem, "-subj", "/CN=" + name, "-days", "1"],
                   check=True, capture_output=True, timeout=60)
    return pem


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


# ------------------------------------------------------------------- netns-run

class NetnsRunTests(unittest.TestCase):

    def test_this_process_runs_in_the_test_namespace(self):
        links = subprocess.run(["ip", "-o", "link", "show"], check=True,
                               capture_output=True, text=True).stdout
        names = [l.split(":")[1].strip() for l in links.splitlines()]
        self.assertEqual(names, ["lo"])
        bundle = read(SYSTEM_BUNDLE)
        self.assertIn(read(os.environ["SELVARA_NETNS_CA"]).strip(), bundle)
        for host in harness.HOSTS:
            with self.subTest(host=host):
                # AF_INET with AI_ADDRCONFIG is how WebKit's resolver asks.
                infos = socket.getaddrinfo(host, 443, socket.AF_INET,
                                           socket.SOCK_STREAM, 0,
                                           socket.AI_ADDRCONFIG)
                self.assertEqual({i[4][0] for i in infos}, {"127.0.0.1"})

    def test_nested_run_sets_up_and_cleans_up(self):
        with tempfile.TemporaryDirectory() as d:
            ca = make_ca(d, "nested-ca")
            hosts_before = read("/etc/hosts")
            bundle_before = read(SYSTEM_BUNDLE)
            leftovers_before = set(glob.glob("/tmp/netns-run.*"))
            script = ("cat /etc/hosts; echo @@; ip -o addr show; echo @@; "
                      "echo $SELVARA_NETNS $SELVARA_NETNS_CA; echo @@; "
                      "getent ahostsv4 two.test; echo @@; "
                      "cat %s; exit 7" % SYSTEM_BUNDLE)
            r = netns_run(["--ca", ca, "--hosts", "one.test two.test", "--",
                           "sh", "-c", script])
            self.assertEqual(r.returncode, 7, r.stderr)
            hosts, addrs, env, lookup, bundle = r.stdout.split("@@\n")
            self.assertIn("127.0.0.1 one.test\n", hosts)
            self.assertIn("127.0.0.1 two.test\n", hosts)
            self.assertIn("127.0.0.1 localhost\n", hosts)
            self.assertNotIn("www.selvara.com", hosts)
            self.assertIn("inet 192.0.2.1/32", addrs)
            self.assertIn("inet 127.0.0.1/8", addrs)
            self.assertEqual(env.split(), ["1", os.path.realpath(ca)])
            self.assertTrue(lookup.startswith("127.0.0.1"), lookup)
            # The system bundle (as this namespace sees it) comes first, the
            # new CA last.
            self.assertTrue(bundle.startswith(bundle_before))
            self.assertTrue(bundle.rstrip().endswith(read(ca).strip()))
            # Nothing changed out here, nothing left behind.
            self.assertEqual(read("/etc/hosts"), hosts_before)
            self.assertEqual(read(SYSTEM_BUNDLE), bundle_before)
            self.assertEqual(set(glob.glob("/tmp/netns-run.*")),
                             leftovers_before)

    def test_nested_run_has_its_own_network(self):
        with tempfile.TemporaryDirectory() as d:
            ca = make_ca(d, "iso-ca")
            srv = socket.socket()
            srv.bind(("127.0.0.1", 0))
            srv.listen(1)
            port = srv.getsockname()[1]
            try:
                probe = ("import socket,sys\n"
                         "s=socket.socket(); s.settimeout(5)\n"
                         "try: s.connect(('127.0.0.1', %d))\n"
                         "except ConnectionRefusedError: sys.exit(3)\n"
                         "sys.exit(0)\n" % port)
                r = netns_run(["--ca", ca, "--hosts", "x.test", "--",
                               sys.executable, "-c", probe])
                self.assertEqual(r.returncode, 3,
                                 "a listener outside the nested namespace "
                                 "was reachable: " + r.stderr)
            finally:
                srv.close()

    def test_rejects_bad_arguments(self):
        with tempfile.TemporaryDirectory() as d:
            ca = make_ca(d, "arg-ca")
            not_pem = os.path.join(d, "not.pem")
            with open(not_pem, "w") as f:
                f.write("hello\n")
            marker = os.path.join(d, "ran")
            cmd = ["--", "touch", marker]
            cases = [
                ("no --ca", ["--hosts", "a.test", *cmd], "--ca is required"),
                ("missing CA", ["--ca", os.path.join(d, "none.pem"),
                                "--hosts", "a.test", *cmd], "not readable"),
                ("CA not PEM", ["--ca", not_pem, "--hosts", "a.test", *cmd],
                 "no PEM certificate"),
                ("bad host", ["--ca", ca, "--hosts", "a.test b;touch", *cmd],
                 "bad host name"),
                ("no command", ["--ca", ca, "--hosts", "a.test", "--"],
                 "no command"),
                ("unknown option", ["--ca", ca, "--bogus", *cmd],
                 "unknown argument"),
            ]
            for label, args, message in cases:
                with self.subTest(label):
                    r = netns_run(args)
                    self.assertEqual(r.returncode, 125, r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertFalse(os.path.exists(marker))


# ---------------------------------------------------------------------- portal

class PortalPageTests(unittest.TestCase):

    def test_status_and_title_by_host_and_path(self):
        S, M, F = harness.SELVARA, harness.MORVANE, harness.FRAMES
        cases = [
            (S, "/", 200, "Selvara home"),
            (S, "/zidian/bujian/", 200, "Vandrel lookup"),
            (S, "/a", 200, "Page A"),
            (S, "/b", 200, "Page B"),
            (S, "/fragment", 200, "Fragment"),
            (S, "/pushed", 200, "Pushed"),
            (S, "/newwin", 200, "New windows"),
            (S, "/newwin?auto=1", 200, "New windows"),
            (S, "/xframe", 200, "Xframe"),
            (S, "/xframe?kind=blob&via=link&auto=1", 200, "Xframe"),
            (S, "/status?code=500", 500, "Status 500"),
            (S, "/status?code=503", 503, "Status 503"),
            (S, "/status?code=abc", 404, "Not found"),
            (S, "/status?code=99", 404, "Not found"),
            (S, "/slow?ms=0", 200, "Slow 0"),
            (S, "/soak", 200, "Soak 1"),
            (S, "/soak?n=37&last=40", 200, "Soak 37"),
            (S, "/soak?n=0", 404, "Not found"),
            (S, "/soak?n=2&last=x", 404, "Not found"),
            (S, "/soak/img?n=1&i=3", 404, "Not found"),
            (S, "/heavy", 200, "Heavy"),
            (S, "/heavy?n=3", 200, "Heavy"),
            (S, "/heavy?n=0", 404, "Not found"),
            (S, "/xframe?kind=nope", 404, "Not found"),
            (S, "/zidian/bujian", 404, "Not found"),
            (S, "/nowhere", 404, "Not found"),
            (S, "/favicon.ico", 404, "Not found"),
            (M, "/", 200, "Morvane home"),
            (M, "/a", 404, "Not found"),
            (F, "/", 404, "Not found"),
            (F, "/evil?kind=js", 200, "Evil js"),
            (F, "/evil?kind=nope", 404, "Not found"),
            ("localhost", "/", 404, "Not found"),
        ]
        for host, path, status, title in cases:
            with self.subTest(host=host, path=path):
                self.assertEqual(title_of(host, path), (status, title))

    def test_titles_are_exact(self):
        L = harness.title_of_length
        cases = [
            ("/title?len=0", ""),
            ("/title?len=1", "A"),
            ("/title?len=27", "ABCDEFGHIJKLMNOPQRSTUVWXYZA"),
            ("/title?len=5000", L(5000)),
            ("/title?t=" + quote("é 漢字"), "é 漢字"),
            ("/title?t=" + quote("a&b<c>\"d'"), "a&b<c>\"d'"),
            ("/title?t=" + quote("\U0001F600x"), "\U0001F600x"),
            ("/title?t=", ""),
            ("/title/astral", harness.ASTRAL_TITLE),
            ("/title/empty", ""),
            ("/title/none", None),
        ]
        self.assertEqual(len(L(5000)), 5000)
        self.assertEqual(L(53)[26:], "ABCDEFGHIJKLMNOPQRSTUVWXYZA")
        # The astral character is UTF-16 code units 18 and 19 (1-based).
        units = harness.ASTRAL_TITLE.encode("utf-16-le")
        self.assertEqual(len(units) // 2, 19)
        self.assertEqual(units[34:38].decode("utf-16-le"), "\U0001F600")
        for path, title in cases:
            with self.subTest(path=path[:40]):
                self.assertEqual(title_of(harness.SELVARA, path), (200, title))

    def test_clickable_boxes_match_the_table(self):
        # Tests find these boxes by colour in screenshots: each one must be
        # in its page, placed and filled as TARGETS says.
        for path, boxes in portal.TARGETS.items():
            _, text = fetch(harness.SELVARA, path)
            ids = Parsed(text).ids
            for element, (colour, x, y, w, h) in boxes.items():
                with self.subTest(path=path, element=element):
                    if element == "frame":
                        style = ids["frame"]["style"]
                    else:
                        style = ids[element]["style"]
                        self.assertIn("background:%s" % colour, style)
                    for prop, v in (("left", x), ("top", y), ("width", w),
                                    ("height", h)):
                        self.assertRegex(style, r"(^|;)%s:%dpx(;|$)"
                                         % (prop, v))
            colours = [b[0] for b in boxes.values()]
            self.assertEqual(len(colours), len(set(colours)), path)

    def test_links_forms_and_frames(self):
        S = harness.SELVARA
        cases = [
            ("/", "a", {"href": "/a"}),
            ("/", "b", {"href": "/b"}),
            ("/a", "b", {"href": "/b"}),
            ("/b", "a", {"href": "/a"}),
            ("/fragment", "f", {"href": "#part2"}),
            ("/fragment", "part2", {"<tag>": "div"}),
            ("/newwin", "blank", {"href": "/a", "target": "_blank"}),
            ("/newwin", "open", {"<tag>": "button"}),
            ("/newwin", "postform", {"action": "/posted", "method": "post",
                                     "target": "_blank"}),
            ("/newwin", "post", {"type": "submit"}),
            ("/xframe?kind=js-pct", "frame",
             {"src": "https://frames.test/evil?kind=js-pct"}),
            ("/xframe?kind=data&auto=1&via=link", "frame",
             {"src": "https://frames.test/evil?kind=data&auto=1&via=link"}),
        ]
        for path, element, attrs in cases:
            with self.subTest(path=path, element=element):
                ids = Parsed(fetch(S, path)[1]).ids
                self.assertIn(element, ids)
                for k, v in attrs.items():
                    self.assertEqual(ids[element].get(k), v)

    def test_posted_echoes_the_form(self):
        status, text = fetch(harness.SELVARA, "/posted", method="POST",
                             body="q=h%C3%A9llo", headers={
                                 "Content-Type":
                                 "application/x-www-form-urlencoded"})
        ids = Parsed(text).ids
        self.assertEqual(status, 200)
        self.assertIn("<p id=method>POST</p>", text)
        self.assertIn("<p id=q>héllo</p>", text)
        self.assertIn("q", ids)

    def test_host_header_is_normalised(self):
        for host in ("WWW.SELVARA.COM", "www.selvara.com:443",
                     "www.selvara.com."):
            with self.subTest(host=host):
                mark = PORTAL.mark()
                status, text = fetch(harness.SELVARA, "/",
                                     headers={"Host": host})
                self.assertEqual((status, Parsed(text).title),
                                 (200, "Selvara home"))
                self.assertEqual(PORTAL.requests(since=mark)[0]["host"],
                                 harness.SELVARA)

    def test_plain_http_port(self):
        mark = PORTAL.mark()
        status, text = fetch(harness.MORVANE, "/", port=HTTP_PORT, tls=False)
        self.assertEqual((status, Parsed(text).title), (200, "Morvane home"))
        rec = PORTAL.wait_for_request(harness.MORVANE, "/", since=mark)
        self.assertEqual(rec["scheme"], "http")

    def test_hostile_addresses_from_frames(self):
        """Run each frame's script in node with window.open recorded, and
        check that the address it asks for is the hostile one it names."""
        if not shutil.which("node"):
            self.skipTest("node is not installed")
        payload_bits = ("top.canary=1", "document.title='PWNED'")
        page_bits = ("<title>PWNED</title>", "top.canary=1")

        def beacon(kind):
            return "https://www.selvara.com/pwned?kind=" + kind

        def js_body(url):
            # What a URL parser makes of it: strip C0 controls and spaces at
            # the ends, drop tabs and newlines, lower-case the scheme.
            u = re.sub(r"[\t\n\r]", "", url.strip("".join(map(chr, range(33)))))
            m = re.match(r"([A-Za-z][A-Za-z0-9+.-]*):(.*)\Z", u, re.S)
            if not m or m.group(1).lower() != "javascript":
                return None
            return unquote(m.group(2))

        def is_js(url, kind):
            body = js_body(url)
            return body is not None and beacon(kind) in body and \
                all(b in body for b in payload_bits)

        def is_data(url, kind):
            head, _, data = url.partition(",")
            if head == "data:text/html":
                page = unquote(data)
            elif head == "data:text/html;base64":
                page = base64.b64decode(data).decode()
            else:
                return False
            return beacon(kind) in page and all(b in page for b in page_bits)

        checks = {
            "js": lambda u, k: u.startswith("javascript:") and is_js(u, k),
            "js-mixed": lambda u, k: u.startswith("JaVaScRiPt:")
            and is_js(u, k),
            "js-blank": lambda u, k: u[0].isspace() and is_js(u, k),
            "js-tab": lambda u, k: "\t" in u and "\n" in u and is_js(u, k),
            "js-pct": lambda u, k: "%3D" in u and is_js(u, k),
            # Not a javascript: URL to a parser, but one once percent-decoded.
            "js-pct-scheme": lambda u, k: js_body(u) is None
            and is_js(unquote(u), k),
            "data": lambda u, k: u.startswith("data:text/html,")
            and is_data(u, k),
            "data-b64": lambda u, k: is_data(u, k),
            "file": lambda u, k: u == "file:///etc/passwd",
            "blob": lambda u, k: u.startswith("blob:"),
            "viewsource": lambda u, k: u == "view-source:https://www.selvara.com/",
            "safe": lambda u, k: u == "https://www.morvane.com/",
        }
        self.assertEqual(set(checks), set(portal.EVIL_KINDS))
        runner = (
            "const vm = require('vm');"
            "const src = require('fs').readFileSync(0, 'utf8');"
            "const opened = [];"
            "const ctx = {window: {open: u => { opened.push(String(u));"
            " return null; }}, URL, Blob, btoa, encodeURIComponent};"
            "vm.createContext(ctx);"
            "vm.runInContext(src + '\\n;go();', ctx);"
            "process.stdout.write(JSON.stringify(opened));")
        for kind, check in checks.items():
            with self.subTest(kind=kind):
                _, top = fetch(harness.SELVARA, "/xframe?kind=" + kind)
                src = Parsed(top).ids["frame"]["src"]
                parts = urlsplit(src)
                self.assertEqual(parts.hostname, harness.FRAMES)
                status, frame = fetch(parts.hostname, parts.path + "?"
                                      + parts.query)
                self.assertEqual(status, 200)
                script = Parsed(frame).scripts[0]
                r = subprocess.run(["node", "-e", runner], input=script,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                opened = json.loads(r.stdout)
                self.assertEqual(len(opened), 1)
                self.assertTrue(check(opened[0], kind),
                                "%s opened %r" % (kind, opened[0]))


class BenchPageTests(unittest.TestCase):
    """The pages the benchmarks drive themselves by: their scripts run in
    node against a small stand-in for the page's window."""

    def setUp(self):
        if not shutil.which("node"):
            self.skipTest("node is not installed")

    def node(self, runner, script, *args):
        r = subprocess.run(["node", "-e", runner, *args], input=script,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_soak_chain_goes_on_holds_at_the_marks_and_ends(self):
        # Load fires, then a frame, then every timer runs: where does the
        # page go, and after how long?
        runner = (
            "const vm = require('vm');"
            "const src = require('fs').readFileSync(0, 'utf8');"
            "const on = {}, frames = [], timers = [], items = [];"
            "const ctx = {location: {href: ''}, JSON,"
            " document: {getElementById: () => ({appendChild: e => items.push(e)}),"
            "  createElement: () => ({})},"
            " window: {addEventListener: (t, f) => { on[t] = f; }},"
            " requestAnimationFrame: f => frames.push(f),"
            " setTimeout: (f, ms) => timers.push([f, ms])};"
            "vm.createContext(ctx);"
            "vm.runInContext(src, ctx);"
            "on.load(); frames.forEach(f => f(0));"
            "const waits = [];"
            "for (let i = 0; i < timers.length; i++) {"
            " const before = ctx.location.href; timers[i][0]();"
            " if (ctx.location.href !== before) waits.push(timers[i][1]); }"
            "process.stdout.write(JSON.stringify({href: ctx.location.href,"
            " waits, items: items.length}));")
        hold = portal.SOAK_HOLD_MS
        last = portal.SOAK_LAST
        self.assertIn(last, portal.SOAK_MARKS)
        cases = [
            ("/soak", "/soak?n=2&last=%d" % last, [hold]),
            ("/soak?n=2", "/soak?n=3&last=%d" % last, [0]),
            ("/soak?n=49&last=%d" % last, "/soak?n=50&last=%d" % last, [0]),
            ("/soak?n=50&last=%d" % last, "/soak?n=51&last=%d" % last, [hold]),
            ("/soak?n=100&last=%d" % last, "/soak?n=101&last=%d" % last, [hold]),
            ("/soak?n=%d&last=%d" % (last, last), "", []),
            ("/soak?n=7&last=7", "", []),
            ("/soak?n=9&last=7", "", []),
        ]
        for path, href, waits in cases:
            with self.subTest(path=path):
                status, text = fetch(harness.SELVARA, path)
                self.assertEqual(status, 200)
                got = self.node(runner, Parsed(text).scripts[-1])
                self.assertEqual((got["href"], got["waits"], got["items"]),
                                 (href, waits, 20))

    def test_soak_pages_resources(self):
        _, text = fetch(harness.SELVARA, "/soak?n=3")
        self.assertIn('href="/soak/site.css"', text)
        conn = http.client.HTTPSConnection(harness.SELVARA, 443, timeout=15,
                                           context=ssl.create_default_context())
        try:
            conn.request("GET", "/soak/site.css")
            r = conn.getresponse()
            self.assertEqual((r.status, r.getheader("Content-Type")),
                             (200, "text/css; charset=utf-8"))
            r.read()
            pictures = set()
            for n, i in ((3, 0), (3, 2), (4, 0)):
                with self.subTest(n=n, i=i):
                    self.assertIn('src="/soak/img?n=%d&amp;i=%d"' % (n, i),
                                  fetch(harness.SELVARA, "/soak?n=%d" % n)[1])
                    conn.request("GET", "/soak/img?n=%d&i=%d" % (n, i))
                    r = conn.getresponse()
                    data = r.read()
                    self.assertEqual((r.status, r.getheader("Content-Type")),
                                     (200, "image/png"))
                    self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                    self.assertEqual(data[12:24], b"IHDR" + (160).to_bytes(4, "big")
                                     + (90).to_bytes(4, "big"))
                    pictures.add(data)
            self.assertEqual(len(pictures), 3)
        finally:
            conn.close()

    def test_heavy_page_times_the_frames_of_its_scroll(self):
        # 20 frames at rest 16 ms apart, then one scroll event per frame
        # down to the bottom; the frame that reaches it is not counted, as
        # the figures are sent from its scroll event.
        runner = (
            "const vm = require('vm');"
            "const src = require('fs').readFileSync(0, 'utf8');"
            "let now = 0, pending = [], onscroll = null;"
            "const beacons = [];"
            "const doc = {documentElement: {scrollHeight: 10000}, title: 'Heavy',"
            " getElementById: () => ({style: {}})};"
            "const ctx = {document: doc, innerHeight: 1000, scrollY: 0, Math, Object,"
            " performance: {now: () => now},"
            " navigator: {sendBeacon: u => { beacons.push(u); return true; }},"
            " requestAnimationFrame: f => pending.push(f),"
            " window: {addEventListener: (t, f) => { if (t === 'scroll') onscroll = f; }}};"
            "vm.createContext(ctx);"
            "vm.runInContext(src, ctx);"
            "function frame() { const fs = pending; pending = []; fs.forEach(f => f(now)); }"
            "frame(); for (let i = 0; i < 20; i++) { now += 16; frame(); }"
            "const d = JSON.parse(process.argv[1]);"
            "d.forEach((x, k) => { now += x; ctx.scrollY = 9000 * (k + 1) / d.length;"
            " onscroll(); frame(); });"
            "process.stdout.write(JSON.stringify({beacons, title: doc.title}));")
        intervals = [16] * 10 + [20] * 5 + [30] * 3 + [50] * 2 + [500]
        _, text = fetch(harness.SELVARA, "/heavy?n=4")
        got = self.node(runner, Parsed(text).scripts[-1], json.dumps(intervals))
        self.assertEqual(len(got["beacons"]), 1)
        parts = urlsplit(got["beacons"][0])
        self.assertEqual(parts.path, "/heavy/report")
        report = {k: v[0] for k, v in parse_qs(parts.query).items()}
        self.assertEqual(report, {"f": "20", "p50": "20.0", "p95": "50.0",
                                  "long": "5", "ms": str(sum(intervals) - 16),
                                  "refresh": "16.0", "scrolls": "21"})
        self.assertEqual(got["title"], "Scrolled 20 frames p50 20.0 p95 50.0 long 5")
        self.assertEqual(fetch(harness.SELVARA, got["beacons"][0], method="POST")[0], 204)


class PortalServerTests(unittest.TestCase):

    def test_log_records_every_request_in_order(self):
        mark = PORTAL.mark()
        t0 = time.time()
        fetch(harness.SELVARA, "/a")
        fetch(harness.SELVARA, "/b?x=1", method="HEAD")
        fetch(harness.SELVARA, "/posted", method="POST", body="q=1")
        fetch(harness.MORVANE, "/missing")
        fetch(harness.FRAMES, "/evil?kind=file")
        t1 = time.time()
        recs = PORTAL.requests(since=mark)
        self.assertEqual(
            [(r["host"], r["method"], r["path"]) for r in recs],
            [(harness.SELVARA, "GET", "/a"),
             (harness.SELVARA, "HEAD", "/b?x=1"),
             (harness.SELVARA, "POST", "/posted"),
             (harness.MORVANE, "GET", "/missing"),
             (harness.FRAMES, "GET", "/evil?kind=file")])
        times = [r["time"] for r in recs]
        self.assertEqual(times, sorted(times))
        self.assertTrue(t0 <= times[0] and times[-1] <= t1, (t0, times, t1))
        self.assertEqual({r["scheme"] for r in recs}, {"https"})
        # Lines are complete JSON objects as soon as the answer is out.
        with open(PORTAL.log_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertTrue(all(json.loads(l) for l in lines))
        self.assertEqual(PORTAL.requests(harness.MORVANE, "/missing",
                                         since=mark)[0]["method"], "GET")
        self.assertEqual(len(PORTAL.requests(path=re.compile(r"^/b\?"),
                                             since=mark)), 1)

    def test_slow_answer_does_not_hold_up_others(self):
        mark = PORTAL.mark()
        done = threading.Event()
        result = {}

        def slow():
            t = time.monotonic()
            result["answer"] = title_of(harness.SELVARA, "/slow?ms=3000")
            result["took"] = time.monotonic() - t
            done.set()

        th = threading.Thread(target=slow, daemon=True)
        th.start()
        PORTAL.wait_for_request(harness.SELVARA, "/slow?ms=3000", since=mark)
        self.assertEqual(title_of(harness.SELVARA, "/"), (200, "Selvara home"))
        self.assertFalse(done.is_set(),
                         "the slow answer came before the fast one")
        th.join(30)
        self.assertEqual(result["answer"], (200, "Slow 3000"))
        self.assertGreaterEqual(result["took"], 3.0)

    def test_fail_closes_without_an_answer(self):
        mark = PORTAL.mark()
        with self.assertRaises(http.client.RemoteDisconnected):
            fetch(harness.SELVARA, "/fail")
        PORTAL.wait_for_request(harness.SELVARA, "/fail", since=mark)
        self.assertEqual(title_of(harness.SELVARA, "/a"), (200, "Page A"))

    def test_an_overlong_request_line_gets_its_answer_not_a_reset(self):
        # Still sending when the line's limit is passed, the client must get
        # the 414 all the same: a close on unread bytes would reset it.
        for n in (1 << 16, 1 << 20):
            with self.subTest(length=n):
                status, text = fetch(harness.SELVARA, "/a?q=" + "x" * n, headers={"X-After": "y"})
                self.assertEqual((status, Parsed(text).title), (414, "Error response"))
        self.assertEqual(title_of(harness.SELVARA, "/a"), (200, "Page A"))

    def test_stalled_and_broken_handshakes_do_not_block(self):
        stalled = socket.create_connection(("127.0.0.1", 443), timeout=5)
        broken = socket.create_connection(("127.0.0.1", 443), timeout=5)
        try:
            broken.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(title_of(harness.SELVARA, "/b"), (200, "Page B"))
        finally:
            stalled.close()
            broken.close()
        self.assertEqual(title_of(harness.SELVARA, "/a"), (200, "Page A"))

    def test_certificate_names(self):
        ctx = ssl.create_default_context()  # the system bundle
        for name in portal.SAN_DNS + portal.SAN_IP:
            with self.subTest(name=name):
                with socket.create_connection(("127.0.0.1", 443), 10) as raw:
                    with ctx.wrap_socket(raw, server_hostname=name) as tls:
                        self.assertEqual(tls.version()[:3], "TLS")
        with self.assertRaises(ssl.SSLCertVerificationError):
            with socket.create_connection(("127.0.0.1", 443), 10) as raw:
                ctx.wrap_socket(raw, server_hostname="other.test")

    def test_curl_trusts_the_portal(self):
        with tempfile.TemporaryDirectory() as d:
            stranger = make_ca(d, "stranger")
            cases = [
                ("system bundle", [], harness.HOME_URL + "/", 0,
                 "Selvara home"),
                ("system bundle", [], harness.MORVANE_URL + "/", 0,
                 "Morvane home"),
                ("test CA only", ["--cacert", PORTAL.ca_path],
                 harness.LOOKUP_URL, 0, "Vandrel lookup"),
                ("unrelated CA", ["--cacert", stranger],
                 harness.HOME_URL + "/", 60, None),
            ]
            for label, extra, url, rc, title in cases:
                with self.subTest(label, url=url):
                    r = subprocess.run(["curl", "-sS", "--max-time", "20",
                                        *extra, url], capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual(r.returncode, rc, r.stderr)
                    if title is not None:
                        self.assertEqual(Parsed(r.stdout).title, title)

    def test_glib_networking_trusts_the_portal(self):
        # WebKitGTK's TLS goes through glib-networking (GnuTLS), which reads
        # the system bundle on its own; check it with GIO itself.
        probe = r'''
import sys
from gi.repository import Gio, GLib
host = sys.argv[1]
client = Gio.SocketClient.new()
client.set_tls(True)
try:
    conn = client.connect_to_host(host + ":443", 443, None)
except GLib.Error as e:
    print("ERROR", e.message)
    sys.exit(2)
conn.get_output_stream().write_all(
    b"GET / HTTP/1.1\r\nHost: " + host.encode() +
    b"\r\nConnection: close\r\n\r\n", None)
data = b""
while True:
    chunk = conn.get_input_stream().read_bytes(65536, None).get_data()
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
'''
        for host, title in ((harness.SELVARA, "Selvara home"),
                            (harness.MORVANE, "Morvane home")):
            with self.subTest(host=host):
                r = subprocess.run([harness.SYSTEM_PYTHON, "-c", probe, host],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertTrue(r.stdout.startswith("HTTP/1.1 200 "))
                self.assertEqual(Parsed(r.stdout).title, title)

    def test_certificates_are_reused_or_remade(self):
        def init(d):
            subprocess.run([harness.SYSTEM_PYTHON, harness.PORTAL,
                            "--certdir", d, "--init"], check=True,
                           capture_output=True, timeout=120)

        def verifies(d):
            return subprocess.run(
                ["openssl", "verify", "-CAfile", os.path.join(d, "ca.pem"),
                 "-purpose", "sslserver", os.path.join(d, "server.pem")],
                capture_output=True).returncode == 0

        with tempfile.TemporaryDirectory() as d:
            # Two at once on an empty directory: one makes, one reuses.
            threads = [threading.Thread(target=init, args=(d,))
                       for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(120)
            self.assertTrue(verifies(d))
            first = read(os.path.join(d, "server.pem"))
            init(d)
            self.assertEqual(read(os.path.join(d, "server.pem")), first)
            # A CA that did not sign the server certificate: all remade.
            os.replace(make_ca(d, "other"), os.path.join(d, "ca.pem"))
            self.assertFalse(verifies(d))
            init(d)
            self.assertTrue(verifies(d))
            self.assertNotEqual(read(os.path.join(d, "server.pem")), first)
            # A missing key: remade.
            os.unlink(os.path.join(d, "server.key"))
            init(d)
            self.assertTrue(os.path.exists(os.path.join(d, "server.key")))
            self.assertTrue(verifies(d))
            self.assertEqual(os.stat(os.path.join(d, "server.key")).st_mode
                             & 0o077, 0)


# --------------------------------------------------------------------- harness

class WaitTests(unittest.TestCase):

    def test_wait_until(self):
        calls = []

        def probe():
            calls.append(1)
            return len(calls)

        self.assertEqual(harness.wait_until(probe, lambda n: n >= 3,
                                            timeout=5, interval=0), 3)
        with self.assertRaises(harness.WaitTimeout) as cm:
            harness.wait_until(lambda: "stale", lambda v: v == "fresh",
                               timeout=0.2, what="freshness")
        self.assertIn("freshness", str(cm.exception))
        self.assertIn("last seen: 'stale'", str(cm.exception))

        def broken():
            raise ValueError("flaky")
        with self.assertRaises(harness.WaitTimeout) as cm:
            harness.wait_until(broken, timeout=0.2)
        self.assertIn("flaky", str(cm.exception))

        def exited():
            raise harness.ProcessExited("gone")
        t = time.monotonic()
        with self.assertRaises(harness.ProcessExited):
            harness.wait_until(exited, timeout=30)
        self.assertLess(time.monotonic() - t, 25)


class HarnessTests(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.s = harness.Session()
        cls.s.start_xvfb(1280, 800)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def fixture(self, *args):
        app = self.s.launch([harness.SYSTEM_PYTHON, FIXTURE, *args])
        self.addCleanup(app.stop)
        return app

    def test_caption_is_read_exactly(self):
        titles = ["Selvara home", harness.ASTRAL_TITLE, "a \"q\" \\ é 漢字",
                  "tab\tand, commas 0x41", harness.title_of_length(5000), ""]
        for title in titles:
            with self.subTest(title=title[:30]):
                win = self.fixture("--title", title).window()
                self.assertEqual(win.title(), title)
                self.assertEqual(win.title_bytes(), title.encode("utf-8"))

    def test_geometry_screenshot_and_click(self):
        from fixture_window import LEFT_COLOUR, RIGHT_COLOUR
        win = self.fixture("--title", "geo", "--size", "640x400").window()
        g = harness.wait_until(win.geometry,
                               lambda g: (g.width, g.height) == (640, 400),
                               what="640x400 geometry")
        self.assertEqual((g.x, g.y), (0, 0))
        left = win.find_color(LEFT_COLOUR)
        right = win.find_color(RIGHT_COLOUR)
        self.assertEqual(left, harness.Box(0, 0, 320, 400, 320 * 400))
        self.assertEqual(right, harness.Box(320, 0, 320, 400, 320 * 400))
        img = harness.Image.load(win.screenshot())
        self.assertEqual((img.width, img.height), (640, 400))
        self.assertEqual(img.pixel(639, 399), RIGHT_COLOUR)
        cases = [((right.x + right.width // 2, right.y + right.height // 2),
                  1), ((10, 20), 3), ((639, 0), 1)]
        for (x, y), button in cases:
            with self.subTest(x=x, y=y, button=button):
                win.click(x, y, button=button)
                win.wait_title("click %d %d %d" % (button, x, y), timeout=10)

    def test_typing_and_keys(self):
        win = self.fixture("--title", "keys").window()
        win.click(5, 5)
        win.type_text("hello wörld")
        win.wait_title("typed:hello wörld")
        win.key("Return")
        win.wait_title("enter:hello wörld")
        win.key("ctrl+l")
        win.wait_title("key:ctrl+l")

    def test_windows_lists_visible_top_levels_only(self):
        app = self.fixture("--title", "multi", "--windows", "2", "--popup")
        harness.wait_until(app.windows, lambda ws: len(ws) == 2,
                           what="two windows")
        # Give the popup time to be mapped, then check it is still left out.
        harness.wait_until(lambda: len(app.windows(include_hidden=True)),
                           lambda n: n >= 3, what="popup and leader")
        wins = app.windows()
        self.assertEqual(sorted(w.title() for w in wins),
                         ["multi", "multi 2"])
        self.assertEqual(app.window(name="^multi 2$").title(), "multi 2")

    def test_window_wait_stops_when_the_program_exits(self):
        app = self.s.launch(["sh", "-c", "echo bye >&2; exit 3"])
        t = time.monotonic()
        with self.assertRaises(harness.ProcessExited) as cm:
            app.window(timeout=30)
        self.assertLess(time.monotonic() - t, 25)
        self.assertIn("status 3", str(cm.exception))
        self.assertIn("bye", str(cm.exception))

    def test_each_launch_gets_a_fresh_profile(self):
        homes = []
        for _ in range(2):
            app = self.s.launch(["sh", "-c",
                                 "echo $HOME; echo $XDG_RUNTIME_DIR; "
                                 "echo $DISPLAY; ls -A $HOME | wc -l"])
            self.assertEqual(app.wait_exit(), 0)
            home, runtime, display, count = app.output()[0].split()
            self.assertEqual(display, self.s.display)
            self.assertEqual(count, "0")
            self.assertEqual(os.stat(runtime).st_mode & 0o777, 0o700)
            homes.append(home)
        self.assertNotEqual(homes[0], homes[1])

    def test_close_ends_the_whole_process_tree(self):
        s = harness.Session()
        proc = s.spawn(["sh", "-c", "sleep 300 & setsid sleep 300 & "
                        "sh -c 'sleep 300' & wait"], "tree")
        pids = harness.wait_until(lambda: harness._descendants(proc.pid),
                                  lambda p: len(p) >= 3, what="children")
        s.close()
        alive = [p for p in pids + [proc.pid] if harness.alive(p)]
        self.assertEqual(alive, [])
        self.assertFalse(os.path.exists(s.dir))


if __name__ == "__main__":
    sys.exit(harness.run_tests())
