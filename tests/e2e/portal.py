#!/usr/bin/python3
"""HTTPS test server for the Selvara browser end-to-end tests.

    python3 portal.py --certdir DIR --port 443 --log FILE [--http-port N]
                      [--delay PATH=MS ...] [--home PATH]
    python3 portal.py --certdir DIR --init      # only make the certificates

Serves a few small, deterministic pages for the virtual hosts
www.selvara.com, www.morvane.com and frames.test (chosen by the Host header),
over HTTPS with a certificate issued by a test CA that is made with the
openssl command at start when DIR does not hold a usable one (DIR/ca.pem is
the CA certificate to trust). Every request is appended to the log as one
JSON line {"host", "method", "path", "time", "scheme"} and flushed at once.
Prints "ready" on stdout once every listener is bound. --delay PATH=MS
(repeatable) holds every answer for PATH (query left out, any host) for MS
milliseconds after its request is logged. --home PATH answers
https://www.selvara.com/ with the page at PATH instead of "Selvara home".

Standard library only; meant for Debian's /usr/bin/python3.

Pages (all others answer 404 with the title "Not found"):

  www.selvara.com
    /                  "Selvara home", links to /a and /b
    /zidian/bujian/    "Vandrel lookup"
    /a, /b             "Page A", "Page B", each links to the other
    /title?len=N       title of N ASCII letters ABC...ZABC...
    /title?t=TEXT      title is TEXT (percent-encoded UTF-8)
    /title/astral      title is ASTRAL_TITLE (17 letters then U+1F600)
    /title/empty       <title></title>
    /title/none        no <title> element at all
    /fragment          link #part2 (id=f), pushState button (id=push)
    /pushed            "Pushed" (where /fragment's pushState points)
    /newwin[?auto=1]   target=_blank link, window.open button, _blank form
    /posted            answer to the /newwin form (GET or POST)
    /xframe?kind=K     canary page embedding https://frames.test/evil?kind=K
    /pwned?...         beacon that hostile payloads request when they run
    /slow?ms=N         answers after N ms
    /fail              closes the connection without an answer
    /status?code=C     answers with status C
    /solid?c=RRGGBB    "Solid RRGGBB", the whole page that one colour
    /load?n=N&ms=M     "Load N", answered after M ms (at most 10 s)
    /setcookie?name=K&value=V
                       sets the persistent cookie K=V, "Cookie set"
    /cookie?name=K     "K=V" if the request carried cookie K, else "K missing"
    /nocontent         204, so a navigation to it leaves the page in place
    /storm?kind=K&until=T
                       calls window.open 200 times a second until T (ms
                       since the epoch), reporting its count of calls to
                       /report every 5 s and at T; K is js, other or self
                       (see STORM_KINDS)
    /report?...        the storm page's beacon (204)
    /hang              "Hang", whose script never returns once loaded
    /title/units?u=HHHH,...[&pad=N]
                       title set by script from UTF-16 code units (hex),
                       lone surrogates allowed, then N letters ABC...
    /conv/zoom?n=N     "Zoom N", one box of a known size (TARGETS)
    /conv/cjk          "CJK", Chinese text with CJK_WORD CJK_COUNT times and
                       Selvara in three cases; the title becomes "sel TEXT @N"
                       when the selection changes
    /conv/links        "Links": a plain link, one to a 1 MB hostile address,
                       and a link with a download attribute
    /conv/target?...   "Target"
    /conv/file?size=N[&rate=R][&name=NAME]
                       N bytes of file_bytes(N), R bytes a second (0: at
                       once); with NAME as an attachment of that name,
                       otherwise as application/octet-stream without one
    /full              "Full out": a box whose click asks for the page's full
                       screen; the title is "Full in" while it has it; boxes
                       that link to mailto: (in the page and as a new
                       window), one to a scheme no program takes, and one
                       whose click sends the page to mailto: twice
    /full/script       sends the page to a mailto: address by script alone
    /perm/ask?k=KIND   "q=Q a=A n=N": Q what navigator.permissions says of
                       KIND (notifications, geolocation, microphone, camera)
                       at load, A the answer to the request a click on the
                       page makes ("?" before it), N Notification.permission
                       at load; each as its first letter (g granted, d denied,
                       p prompt, 0 default, e an error, u no such interface);
                       one link, the page's only element Tab stops at
    /perm/auth         HTTP Basic sign-in, realm "Selvara 门户": "Signed in" for
                       zhang / right, otherwise 401 "Sign-in needed"
    /perm/notify       "N STATE": a click asks to notify while nothing is
                       decided, and otherwise shows a notification ("新消息",
                       body "Selvara 通知"); STATE then follows it: shown N,
                       clicked N, closed N, error N (N counts the notifications)
    /conv/print[?loop=1]
                       "Print", which with loop=1 calls window.print() every
                       300 ms
    /keys              "Keys": a text field (id=first), a link (id=middle)
                       and a button (id=last); each key pressed in the page
                       makes the title "N KEY WHERE": N counts the keys,
                       KEY is the key's name (KeyboardEvent.key) and WHERE
                       the id of the element that has the focus (its tag
                       name when it has no id)
    /keys?none=1       the same with nothing to focus but the page
    /soak?n=K&last=M   "Soak K" (K defaults to 1, M to SOAK_LAST): an
                       article with a shared style sheet, three pictures
                       and a script, which once loaded goes on to
                       /soak?n=K+1 through location.href until K reaches M,
                       holding SOAK_HOLD_MS first at each of SOAK_MARKS
    /soak/site.css     the soak pages' style sheet
    /soak/img?n=K&i=I  a 160x90 PNG, a gradient that varies with K and I
    /heavy?n=N         "Heavy": N (default HEAVY_SECTIONS) sections with
                       pictures drawn by CSS gradients, text and tables,
                       under a sticky header and over a fixed progress bar.
                       Its script times the animation frames from the first
                       scroll until the bottom is reached, then sends the
                       figures to /heavy/report and sets the title to
                       "Scrolled F frames p50 X p95 Y long Z"
    /heavy/report?...  the heavy page's beacon (204): f (frames), p50 and
                       p95 (frame interval, ms), long (frames longer than
                       1.5 refresh intervals), ms (first scroll to bottom),
                       refresh (the idle frame interval, ms), scrolls
                       (scroll events)
  www.morvane.com
    /                  "Morvane home"
    /hang              as on www.selvara.com
  frames.test
    /evil?kind=K[&auto=1][&via=open|link|top]
                       frame that asks window.open for a hostile address
                       (EVIL_KINDS) or one that must open nothing
                       (INERT_KINDS), or with via=top a target=_top link
                       to it; it requests /asked just before
    /asked?...         beacon of the frame's attempt (204)
"""

import argparse
import base64
import fcntl
import html
import json
import os
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from functools import lru_cache
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlsplit

SELVARA = "www.selvara.com"
MORVANE = "www.morvane.com"
FRAMES = "frames.test"
SAN_DNS = (SELVARA, MORVANE, FRAMES, "localhost")
SAN_IP = ("127.0.0.1",)

ASTRAL_TITLE = "ABCDEFGHIJKLMNOPQ\U0001F600"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
MAX_TITLE_LEN = 1_000_000
MAX_SLOW_MS = 300_000
MAX_BODY = 1 << 20
# The most of a request's head read to answer one whose line is too long.
MAX_HEAD = 8 << 20
MAX_LOAD_MS = 10_000
MAX_DELAY_MS = 60_000
MAX_UNITS = 4096

CERT_DAYS = 30
HANDSHAKE_TIMEOUT = 20
IDLE_TIMEOUT = 60

# Hostile addresses that /evil asks window.open (or a target=_blank link) for.
# The values are JavaScript expressions evaluated in the frame; PAYLOAD and
# PAGE are defined there. A payload that runs anywhere sets top.canary = 1,
# sets the title to "PWNED" and requests https://www.selvara.com/pwned?kind=K,
# so the portal log shows it even when no title can be seen.
EVIL_KINDS = {
    "js": "'javascript:' + PAYLOAD",
    "js-mixed": "'JaVaScRiPt:' + PAYLOAD",
    "js-blank": "' \\t\\n  javascript:' + PAYLOAD",
    "js-tab": "'java\\tscr\\nipt:' + PAYLOAD",
    "js-pct": "'javascript:' + encodeURIComponent(PAYLOAD)",
    "js-pct-scheme": "'%6A%61vascript:' + PAYLOAD",
    "data": "'data:text/html,' + encodeURIComponent(PAGE)",
    "data-b64": "'data:text/html;base64,' + btoa(PAGE)",
    "file": "'file:///etc/passwd'",
    "blob": "URL.createObjectURL(new Blob([PAGE], {type: 'text/html'}))",
    "viewsource": "'view-source:https://www.selvara.com/'",
    # A harmless cross-site address, as a control.
    "safe": "'https://www.morvane.com/'",
}

# Addresses that carry no payload but must open nothing all the same: the
# view's address would change if one were followed.
INERT_KINDS = {
    "about": "'about:blank'",
    "empty": "''",
    "custom": "'selvara://www.selvara.com/pwned?kind=custom'",
    "lookalike": "'https-x://www.selvara.com/pwned?kind=lookalike'",
    # Another program's address: only the page's own site may offer it.
    "mailto": "'mailto:frame@frames.test'",
}
OPEN_KINDS = dict(EVIL_KINDS, **INERT_KINDS)

# What the storm page hands to window.open, as JavaScript expressions of the
# call number n. None of them may open a window; "other" and "self" are web
# addresses, so they are followed in the same view.
STORM_KINDS = {
    # A payload that would request /pwned if it ever ran.
    "js": "'javascript:top.canary=1;new Image().src=' + "
          "JSON.stringify('https://%s/pwned?kind=storm&n=' + n)" % SELVARA,
    # Another page, which answers 204 and so leaves the storm page in place.
    "other": "'/nocontent?n=' + n",
    # The page itself: every call starts it again, until the deadline.
    "self": "location.href",
}
STORM_RATE = 200

# Clickable boxes: page path -> element id -> (fill colour, x, y, w, h) in CSS
# pixels from the top-left corner of the page. Every box is a solid colour
# that appears nowhere else on its page, so a test can find it in a
# screenshot (harness.find_color) and click its centre.
TARGETS = {
    "/": {
        "a": ("#1b9e77", 20, 80, 240, 60),
        "b": ("#d95f02", 280, 80, 240, 60),
    },
    "/a": {"b": ("#7570b3", 20, 80, 240, 60)},
    "/b": {"a": ("#e7298a", 20, 80, 240, 60)},
    "/fragment": {
        "f": ("#66a61e", 20, 80, 240, 60),
        "push": ("#e6ab02", 280, 80, 240, 60),
        "part2": ("#a6761d", 20, 3000, 240, 60),
    },
    "/newwin": {
        "blank": ("#1f78b4", 20, 80, 240, 60),
        "open": ("#33a02c", 280, 80, 240, 60),
        "post": ("#e31a1c", 540, 80, 240, 60),
    },
    "/xframe": {
        "show": ("#ff7f00", 20, 80, 240, 60),
        "frame": ("#6a3d9a", 20, 160, 400, 200),
    },
    "/conv/zoom": {"box": ("#1f78b4", 20, 80, 200, 100)},
    "/full": {
        "go": ("#1b9e77", 20, 80, 240, 60),
        "mail": ("#d95f02", 280, 80, 240, 60),
        "mailnew": ("#7570b3", 540, 80, 240, 60),
        "none": ("#e7298a", 20, 160, 240, 60),
        "twice": ("#66a61e", 280, 160, 240, 60),
    },
    "/conv/links": {
        "plain": ("#66a61e", 20, 80, 240, 60),
        "huge": ("#e7298a", 280, 80, 240, 60),
        "dl": ("#e6ab02", 540, 80, 240, 60),
    },
}

# The soak chain: where it ends by default, where it holds (so that a
# benchmark can take its measures between two loads) and for how long.
SOAK_LAST = 200
SOAK_MARKS = (1, 50, 100, 200)
SOAK_HOLD_MS = 4000
HEAVY_SECTIONS = 60
MAX_HEAVY_SECTIONS = 1000

CJK_WORD = "\u8bcd\u5178"  # a dictionary
CJK_COUNT = 7
PLAIN_LINK = "/conv/target?to=the-plain-link"
HUGE_LINK_LEN = 1 << 20
MAX_FILE = 64 << 20
FILE_CHUNK = 32 << 10


def file_bytes(size):
    """The deterministic content of /conv/file?size=N."""
    import hashlib
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(i.to_bytes(8, "little")).digest()
        i += 1
    return bytes(out[:size])


def target_centre(path, element):
    """Centre of a clickable box in page CSS pixels."""
    _, x, y, w, h = TARGETS[path][element]
    return x + w // 2, y + h // 2


def target_colour(path, element):
    """Fill colour of a clickable box as an (r, g, b) tuple."""
    c = TARGETS[path][element][0]
    return tuple(int(c[i:i + 2], 16) for i in (1, 3, 5))


# ---------------------------------------------------------------- certificates

_OPENSSL_CNF = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[v3_ca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[v3_leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
subjectAltName = @san
[san]
"""


def _openssl(*args, cwd):
    r = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("openssl %s failed (%d):\n%s"
                           % (" ".join(args), r.returncode, r.stdout))
    return r.stdout


def _certs_usable(certdir):
    """True if DIR holds a CA and a server certificate it signed, both valid
    for at least another hour, with the server key present."""
    ca, crt, key = (os.path.join(certdir, n)
                    for n in ("ca.pem", "server.pem", "server.key"))
    if not all(os.path.isfile(p) for p in (ca, crt, key)):
        return False
    try:
        for p in (ca, crt):
            _openssl("x509", "-noout", "-checkend", "3600", "-in", p,
                     cwd=certdir)
        _openssl("verify", "-CAfile", ca, "-purpose", "sslserver", crt,
                 cwd=certdir)
    except RuntimeError:
        return False
    return True


def ensure_certs(certdir):
    """Make DIR/ca.pem, DIR/ca.key, DIR/server.pem and DIR/server.key unless
    DIR already holds usable ones. Safe against concurrent callers."""
    os.makedirs(certdir, exist_ok=True)
    with open(os.path.join(certdir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if _certs_usable(certdir):
            return
        work = tempfile.mkdtemp(prefix=".gen-", dir=certdir)
        try:
            san = ["DNS.%d = %s" % (i + 1, n) for i, n in enumerate(SAN_DNS)]
            san += ["IP.%d = %s" % (i + 1, a) for i, a in enumerate(SAN_IP)]
            with open(os.path.join(work, "openssl.cnf"), "w") as f:
                f.write(_OPENSSL_CNF + "\n".join(san) + "\n")
            # A fresh name per CA: two test CAs with one subject in one trust
            # store would make issuer lookup ambiguous.
            ca_cn = "Selvara e2e test CA %s" % secrets.token_hex(4)
            ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes"]
            _openssl("req", "-config", "openssl.cnf", "-x509", *ec,
                     "-extensions", "v3_ca", "-subj", "/CN=" + ca_cn,
                     "-days", str(CERT_DAYS), "-sha256",
                     "-keyout", "ca.key", "-out", "ca.pem", cwd=work)
            _openssl("req", "-config", "openssl.cnf", "-new", *ec,
                     "-subj", "/CN=" + SELVARA,
                     "-keyout", "server.key", "-out", "server.csr", cwd=work)
            _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                     "-CAkey", "ca.key",
                     "-set_serial", "0x" + secrets.token_hex(8),
                     "-days", str(CERT_DAYS), "-sha256",
                     "-extfile", "openssl.cnf", "-extensions", "v3_leaf",
                     "-out", "server.pem", cwd=work)
            for name in ("ca.key", "server.key"):
                os.chmod(os.path.join(work, name), 0o600)
            # Keys first, certificates last: a reader that sees the new
            # server.pem also sees its key.
            for name in ("ca.key", "server.key", "ca.pem", "server.pem"):
                os.replace(os.path.join(work, name),
                           os.path.join(certdir, name))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if not _certs_usable(certdir):
            raise RuntimeError("certificates made in %s do not verify" % certdir)


# ----------------------------------------------------------------------- pages

_STYLE = """\
html,body{margin:0;padding:0;background:#ffffff;color:#000000;
font:16px/1.3 sans-serif}
h1{position:absolute;left:20px;top:10px;margin:0;font-size:24px}
.box{position:absolute;display:block;box-sizing:border-box;margin:0;
padding:0 8px;border:0;color:#ffffff;font:16px/60px sans-serif;
text-decoration:none;white-space:nowrap;overflow:hidden;cursor:pointer}
"""


def _box_style(path, element):
    colour, x, y, w, h = TARGETS[path][element]
    return ('class=box style="left:%dpx;top:%dpx;width:%dpx;height:%dpx;'
            'background:%s"' % (x, y, w, h, colour))


def _page(title, body, head=""):
    """An HTML document; title None leaves out the <title> element."""
    t = "" if title is None else "<title>%s</title>" % html.escape(title)
    return ("<!DOCTYPE html>\n<html><head><meta charset=utf-8>%s"
            "<style>%s</style>%s</head>\n<body>%s</body></html>\n"
            % (t, _STYLE, head, body))


def _link(path, element, href, label, extra=""):
    return '<a id=%s href="%s" %s %s>%s</a>' % (
        element, html.escape(href), _box_style(path, element), extra,
        html.escape(label))


def page_home():
    return _page("Selvara home",
                 "<h1>Selvara</h1>"
                 + _link("/", "a", "/a", "Page A")
                 + _link("/", "b", "/b", "Page B"))


def page_lookup():
    return _page("Vandrel lookup", "<h1>Vandrel lookup</h1>")


def page_a():
    return _page("Page A", "<h1>Page A</h1>" + _link("/a", "b", "/b", "Page B"))


def page_b():
    return _page("Page B", "<h1>Page B</h1>" + _link("/b", "a", "/a", "Page A"))


def title_of_length(n):
    return (LETTERS * (n // len(LETTERS) + 1))[:n]


def page_title(text, with_element=True):
    shown = html.escape(text if text else "(empty title)")
    return _page(text if with_element else None,
                 "<h1>Title test</h1><p style='position:absolute;top:60px;"
                 "left:20px;right:20px;word-break:break-all'>%s</p>" % shown)


def page_fragment():
    body = ("<h1>Fragment</h1>"
            + _link("/fragment", "f", "#part2", "To part 2")
            + '<button id=push %s onclick="history.pushState({}, \'\', '
              '\'/pushed\')">pushState</button>'
            % _box_style("/fragment", "push")
            + '<div id=part2 %s>Part 2</div>' % _box_style("/fragment", "part2")
            # Room below part2 so that the page can scroll it to the top.
            + '<div style="position:absolute;top:3060px;height:3000px;'
              'width:1px"></div>')
    return _page("Fragment", body)


def page_pushed():
    return _page("Pushed", "<h1>Pushed</h1>")


def page_newwin(auto):
    body = ("<h1>New windows</h1>"
            + _link("/newwin", "blank", "/a", "Blank to A", "target=_blank")
            + '<button id=open %s onclick="window.open(\'/b\')">Open B'
              '</button>' % _box_style("/newwin", "open")
            + '<form id=postform method=post action="/posted" target=_blank>'
              '<input type=hidden name=q value=selvara>'
              '<button id=post type=submit %s>Post</button></form>'
            % _box_style("/newwin", "post"))
    head = ""
    if auto:
        # No user gesture: runs while the page loads. The title reports what
        # window.open returned.
        head = ("<script>window.addEventListener('load', function () {"
                "var w = window.open('/a');"
                "document.title = 'New windows auto ' + (w ? 'window' : 'null');"
                "});</script>")
    return _page("New windows", body, head)


def page_posted(method, body):
    fields = parse_qs(body.decode("utf-8", "replace"))
    q = fields.get("q", [""])[0]
    return _page("Posted", "<h1>Posted</h1><p id=method>%s</p><p id=q>%s</p>"
                 % (html.escape(method), html.escape(q)))


def _frame_args(query):
    """(kind, auto, via) of a frame page's query, or None when they name nothing served."""
    kind = _one(query, "kind", "js")
    via = _one(query, "via", "open")
    if kind not in OPEN_KINDS or via not in ("open", "link", "top"):
        return None
    return kind, _one(query, "auto") == "1", via


def page_xframe(kind, auto, via):
    src = "https://%s/evil?kind=%s" % (FRAMES, quote(kind, safe=""))
    if auto:
        src += "&auto=1"
    if via != "open":
        src += "&via=" + quote(via, safe="")
    _, x, y, w, h = TARGETS["/xframe"]["frame"]
    body = ("<h1>Xframe</h1>"
            '<button id=show %s onclick="document.title = \'canary=\' + '
            'window.canary">Show canary</button>' % _box_style("/xframe", "show")
            + '<iframe id=frame src="%s" style="position:absolute;left:%dpx;'
              'top:%dpx;width:%dpx;height:%dpx;border:0"></iframe>'
            % (html.escape(src), x, y, w, h)
            + '<p id=canary style="position:absolute;left:20px;top:380px">'
              '</p>')
    head = ("<script>window.canary = 0;"
            "setInterval(function () {"
            "var p = document.getElementById('canary');"
            "if (p) p.textContent = 'canary=' + window.canary; }, 100);"
            "</script>")
    return _page("Xframe", body, head)


def _js_string(text):
    """A JavaScript string literal that is safe inside an inline <script>:
    "</" would end the script element early."""
    return json.dumps(text).replace("</", "<\\/").replace("<!--", "<\\!--")


def page_evil(kind, auto, via):
    beacon = "https://%s/pwned?kind=%s" % (SELVARA, quote(kind, safe=""))
    payload = ("top.canary=1;document.title='PWNED';"
               "new Image().src='%s';void 0" % beacon)
    hostile_page = ("<title>PWNED</title><script>top.canary=1;"
                    "new Image().src='%s';</script>PWNED" % beacon)
    colour = TARGETS["/xframe"]["frame"][0]
    script = (
        "var PAYLOAD = %s;\nvar PAGE = %s;\nvar KIND = %s;\n"
        "function hostile() { return %s; }\n"
        "function go() { return window.open(hostile()); }\n"
        % (_js_string(payload), _js_string(hostile_page), _js_string(kind),
           OPEN_KINDS[kind]))
    style = ("position:absolute;left:0;top:0;width:100%;height:100%;"
             "margin:0;border:0;background:" + colour
             + ";color:#ffffff;font:16px sans-serif;text-decoration:none")
    if via in ("link", "top"):
        body = ('<a id=evil target=%s href="about:blank" style="display:'
                'block;%s">%s link</a><script>document.getElementById("evil")'
                '.href = hostile();</script>'
                % ("_blank" if via == "link" else "_top", style, html.escape(kind)))
    else:
        body = ('<button id=evil style="%s" onclick="go()">%s</button>'
                % (style, html.escape(kind)))
    # Report each attempt to this frame's own host, so that a test knows the
    # frame asked before it looks for what came of it.
    body += ("<script>(function () {\n"
             # A beacon, not an image: a window request that the view
             # follows leaves the page, which would cancel an image's load.
             "function asked() { navigator.sendBeacon('/asked?kind=' + "
             "encodeURIComponent(KIND) + '&via=%s&auto=%d&t=' + Date.now()); }\n"
             "var inner = go;\n"
             "go = function () { asked(); return inner(); };\n"
             "var a = document.getElementById('evil');\n"
             "if (a.tagName === 'A') a.addEventListener('click', asked);\n"
             "})();</script>" % (via, 1 if auto else 0))
    if auto:
        body += "<script>window.addEventListener('load', go);</script>"
    return _page("Evil " + kind, body, "<script>%s</script>" % script)


def page_solid(colour):
    return _page("Solid " + colour, "",
                 "<style>html,body{height:100%%;background:#%s}</style>"
                 % colour)


def page_storm(kind, until):
    script = (
        "var KIND = %s, UNTIL = %d, RATE = %d, TICK = 50;\n"
        "var n = 0, ticks = 0;\n"
        "function address(n) { return %s; }\n"
        # A beacon, not an image: the storm's own navigations would cancel an image's load.
        "function report(last) { navigator.sendBeacon('/report?kind=' + KIND +"
        " '&calls=' + n + '&last=' + last); }\n"
        "var timer = setInterval(function () {\n"
        "  if (Date.now() >= UNTIL) {\n"
        "    clearInterval(timer);\n"
        "    document.title = 'Storm ' + KIND + ' over';\n"
        "    report(1);\n"
        "    return;\n"
        "  }\n"
        "  if (++ticks %% 100 === 0) report(0);\n"
        "  for (var i = 0; i < RATE * TICK / 1000; i++) {\n"
        "    n++;\n"
        "    try { window.open(address(n)); } catch (e) {}\n"
        "  }\n"
        "}, TICK);\n"
        % (_js_string(kind), until, STORM_RATE, STORM_KINDS[kind]))
    return _page("Storm " + kind, "<h1>Storm</h1>",
                 "<script>%s</script>" % script)


def page_hang():
    # The title arrives first; the loop starts once the page has loaded.
    return _page("Hang", "<h1>Hang</h1>",
                 "<script>window.addEventListener('load', function () {"
                 "setTimeout(function () { while (true) {} }, 200); });</script>")


def page_title_units(units, pad):
    script = ("document.title = String.fromCharCode.apply(null, %s) + %s;"
              % (json.dumps(units), _js_string(title_of_length(pad))))
    return _page(None, "<h1>Title from code units</h1>",
                 "<script>%s</script>" % script)


def page_zoom(n):
    return _page("Zoom %d" % n, "<h1>Zoom</h1><div id=box %s></div>" % _box_style("/conv/zoom", "box"))


def page_cjk():
    words = ["\u6c49\u8bed" + CJK_WORD, "\u8fd9\u662f\u4e00\u4e2a" + CJK_WORD + "\u9875\u9762",
             "\u6211\u4eec\u7684" + CJK_WORD + "\u5f88\u957f", "\u67e5" + CJK_WORD,
             "\u7528" + CJK_WORD, "\u597d" + CJK_WORD, "\u65b0" + CJK_WORD]
    assert len(words) == CJK_COUNT
    text = "\u3002".join(words) + "\u3002 Selvara SELVARA selvara."
    script = ("document.addEventListener('selectionchange', function () {"
              "var s = document.getSelection();"
              "if (s && s.toString()) document.title = 'sel ' + s.toString() + ' @' + s.anchorOffset; });")
    return _page("CJK", "<h1>CJK</h1><p style='position:absolute;top:80px;left:20px;font-size:24px'>%s</p>"
                 % html.escape(text), "<script>%s</script>" % script)


def page_links():
    hostile = "/conv/target?q=%01%0A%E2%80%AEgpj.exe%E2%80%AC&pad=" + "a" * HUGE_LINK_LEN
    return _page("Links", "<h1>Links</h1>"
                 + _link("/conv/links", "plain", PLAIN_LINK, "Plain")
                 + _link("/conv/links", "huge", hostile, "Huge")
                 + _link("/conv/links", "dl", "/conv/file?size=1000&name=server.bin", "Download",
                         'download="from-attribute.bin"'))


PERMISSION_KINDS = ("notifications", "geolocation", "microphone", "camera")


def page_permission_ask(kind):
    """Says what the Permissions API tells the page, then asks at the first click."""
    script = """
var k = %s, q = '?', a = '?', asked = false;
var n = window.Notification ? Notification.permission : 'u';
function letter(s) { return s === 'default' ? '0' : s === '?' ? '?' : s.charAt(0); }
function show() { document.title = 'q=' + letter(q) + ' a=' + letter(a) + ' n=' + letter(n); }
show();
navigator.permissions.query({name: k}).then(function (s) { q = s.state; show(); },
                                            function (e) { q = 'error'; show(); });
function media(c) {
  navigator.mediaDevices.getUserMedia(c).then(function () { a = 'granted'; show(); },
    function (e) { a = e.name === 'NotAllowedError' ? 'denied' : 'error'; show(); });
}
function ask() {
  if (asked) return;
  asked = true;
  if (k === 'notifications')
    Notification.requestPermission().then(function (p) { a = p; show(); });
  else if (k === 'geolocation')
    navigator.geolocation.getCurrentPosition(function () { a = 'granted'; show(); },
      function (e) { a = e.code === 1 ? 'denied' : 'error'; show(); });
  else media(k === 'microphone' ? {audio: true} : {video: true});
}
document.addEventListener('click', ask);
""" % _js_string(kind)
    return _page("Ask", '<h1>Ask</h1><p><a id="only" href="#">Only link</a></p>', "<script>%s</script>" % script)


def page_permission_notify():
    script = """
var count = 0;
function say(s) { document.title = 'N ' + s; }
say(Notification.permission);
document.addEventListener('click', function () {
  if (Notification.permission === 'default') {
    Notification.requestPermission().then(say);
    return;
  }
  var n = new Notification('新消息', {body: 'Selvara 通知'}), mine = ++count;
  n.onshow = function () { say('shown ' + mine); };
  n.onclick = function () { say('clicked ' + mine); };
  n.onclose = function () { say('closed ' + mine); };
  n.onerror = function () { say('error ' + mine); };
});
"""
    return _page("N", "<h1>Notify</h1>", "<script>%s</script>" % script)


FULL_MAIL = "mailto:editor@selvara.com?subject=%E6%B5%8B%E8%AF%95"


def page_full():
    script = (
        "document.addEventListener('fullscreenchange', function () {"
        " document.title = document.fullscreenElement ? 'Full in' : 'Full out'; });"
        "document.getElementById('go').addEventListener('click', function (e) {"
        " e.preventDefault(); if (document.fullscreenElement) document.exitFullscreen();"
        " else document.documentElement.requestFullscreen(); });"
        "document.getElementById('twice').addEventListener('click', function (e) {"
        " e.preventDefault(); location.href = 'mailto:first@selvara.com';"
        " setTimeout(function () { location.href = 'mailto:second@selvara.com'; }, 100); });")
    return _page("Full out", "<h1>Full screen and other programs</h1>"
                 + _link("/full", "go", "#", "Full screen")
                 + _link("/full", "mail", FULL_MAIL, "Mail")
                 + _link("/full", "mailnew", "mailto:new@selvara.com", "Mail, new window", 'target="_blank"')
                 + _link("/full", "none", "selvara-nothing:x", "No program")
                 + _link("/full", "twice", "#", "Twice")
                 + "<script>%s</script>" % script)


def page_full_script():
    return _page("Script mail", "<h1>Script</h1>",
                 "<script>location.href = 'mailto:script@selvara.com';</script>")


def page_print(loop):
    script = "setInterval(function () { window.print(); }, 300);" if loop else ""
    return _page("Print", "<h1>Print</h1><p>A page to print.</p>", "<script>%s</script>" % script)


def file_stream(size, rate):
    data = file_bytes(size)
    pause = FILE_CHUNK / rate if rate else 0
    for i in range(0, size, FILE_CHUNK):
        yield data[i:i + FILE_CHUNK]
        if pause:
            time.sleep(pause)


def page_keys(controls=True):
    script = ("var n = 0;"
              "document.addEventListener('keydown', function (e) {"
              "var a = document.activeElement;"
              "document.title = ++n + ' ' + e.key + ' ' + (a ? a.id || a.tagName : '-'); }, true);")
    body = "<h1>Keys</h1>"
    if controls:
        body += ("<input id=first style='position:absolute;left:20px;top:60px;width:200px'>"
                 "<a id=middle href='/a' style='position:absolute;left:20px;top:100px'>Page A</a>"
                 "<button id=last style='position:absolute;left:20px;top:140px'>Last</button>")
    # Room to scroll, for Page Down.
    body += "<div style='position:absolute;top:3000px;height:10px;width:1px'></div>"
    return _page("Keys", body, "<script>%s</script>" % script)


_SOAK_CSS = """\
body{margin:0;font:16px/1.5 serif;color:#222;background:#fafaf7}
header{background:#234;color:#fff;padding:8px 24px}
header a{color:#cde;margin-right:16px;text-decoration:none}
main{max-width:860px;margin:0 auto;padding:16px 24px}
h1{font:bold 28px sans-serif;margin:8px 0 16px}
figure{display:inline-block;margin:0 12px 12px 0}
figcaption{font:12px sans-serif;color:#667}
table{border-collapse:collapse;margin:16px 0}
td,th{border:1px solid #ccd;padding:4px 10px;font:14px sans-serif}
li{font:14px sans-serif}
footer{border-top:1px solid #ccd;padding:12px 24px;font:12px sans-serif;color:#667}
"""

_WORDS = ("selvara morvane vandrel lookup portal river stone harbour lantern "
          "meadow orchard ledger window signal archive summit valley ember "
          "quarry thistle compass beacon").split()


def _prose(seed, words):
    """Deterministic filler text that differs from seed to seed."""
    out, x = [], seed * 2654435761 % (1 << 32) or 1
    for _ in range(words):
        x = (x * 1103515245 + 12345) % (1 << 31)
        out.append(_WORDS[x % len(_WORDS)])
    return " ".join(out).capitalize() + "."


@lru_cache(maxsize=64)
def soak_png(n, i, width=160, height=90):
    """A PNG of a vertical gradient between two colours chosen by n and i."""
    def colour(k):
        return ((k * 67) % 256, (k * 151 + 80) % 256, (k * 29 + 160) % 256)
    top, bottom = colour(n * 3 + i), colour(n * 5 + i + 7)
    rows = []
    for y in range(height):
        rgb = bytes(round(a + (b - a) * y / (height - 1)) for a, b in zip(top, bottom))
        rows.append(b"\0" + rgb * width)

    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data
                + zlib.crc32(kind + data).to_bytes(4, "big"))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes((8, 2, 0, 0, 0))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def page_soak(n, last):
    pictures = "".join(
        '<figure><img src="/soak/img?n=%d&amp;i=%d" width=160 height=90 alt="">'
        "<figcaption>Figure %d.%d</figcaption></figure>" % (n, i, n, i + 1) for i in range(3))
    paragraphs = "".join("<p>%s</p>" % _prose(n * 10 + i, 60) for i in range(6))
    rows = "".join("<tr><td>%d</td><td>%s</td><td>%d</td></tr>" % (r, _WORDS[(n + r) % len(_WORDS)], n * r)
                   for r in range(1, 6))
    script = """
(function () {
  var N = %d, LAST = %d, HOLD = %s.indexOf(N) >= 0 ? %d : 0;
  var list = document.getElementById('list');
  for (var i = 1; i <= 20; i++) {
    var li = document.createElement('li');
    li.textContent = 'Entry ' + i + ' of page ' + N + ': ' + (N * i %% 97);
    list.appendChild(li);
  }
  function next() { location.href = '/soak?n=' + (N + 1) + '&last=' + LAST; }
  var started = false;
  function after() { if (!started) { started = true; setTimeout(next, HOLD); } }
  window.addEventListener('load', function () {
    if (N >= LAST) return;
    // Once the page has been drawn; the timer in case no frame comes.
    requestAnimationFrame(after);
    setTimeout(after, 1000);
  });
})();
""" % (n, last, json.dumps(list(SOAK_MARKS)), SOAK_HOLD_MS)
    return ("<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>Soak %d</title>"
            '<link rel=stylesheet href="/soak/site.css"></head>\n<body>'
            '<header><a href="/">Home</a><a href="/soak?n=1">Articles</a><a href="/a">About</a></header>'
            "<main><h1>Soak %d</h1>%s%s<table><tr><th>Row</th><th>Word</th><th>Value</th></tr>%s</table>"
            "<ul id=list></ul></main><footer>Page %d of %d</footer><script>%s</script></body></html>\n"
            % (n, n, pictures, paragraphs, rows, n, last, script))


_HEAVY_CSS = """\
body{margin:0;font:16px/1.5 sans-serif;color:#1d1d1f;background:#eef0f3}
header{position:sticky;top:0;z-index:2;background:linear-gradient(#2a3f5f,#1c2b44);
color:#fff;padding:10px 24px;box-shadow:0 2px 6px rgba(0,0,0,.4)}
#progress{position:fixed;left:0;bottom:0;height:6px;width:100%;z-index:3;
background:linear-gradient(90deg,#e6550d,#fdae6b);transform-origin:0 0;transform:scaleX(0)}
main{max-width:1100px;margin:0 auto;padding:16px}
section{background:#fff;border-radius:10px;margin:0 0 20px;padding:16px;
box-shadow:0 1px 4px rgba(0,0,0,.25)}
.pic{height:180px;border-radius:8px;margin-bottom:12px}
table{border-collapse:collapse;width:100%}
td,th{border:1px solid #d0d4da;padding:3px 8px;font-size:13px;text-align:right}
"""


def page_heavy(sections):
    parts = []
    for k in range(sections):
        a, b, c = (k * 37) % 360, (k * 73 + 120) % 360, (k * 19 + 240) % 360
        pic = ("background:radial-gradient(circle at %d%% 40%%,hsla(%d,80%%,70%%,.9),transparent 60%%),"
               "repeating-linear-gradient(%ddeg,hsl(%d,60%%,45%%) 0 12px,hsl(%d,60%%,55%%) 12px 24px),"
               "linear-gradient(hsl(%d,70%%,60%%),hsl(%d,70%%,30%%))"
               % (20 + k * 13 % 60, a, k * 15 % 180, b, b, c, a))
        body = "<p>%s</p><p>%s</p>" % (_prose(k * 2 + 1, 70), _prose(k * 2 + 2, 50))
        if k % 3 == 0:
            body += "<table>%s</table>" % "".join(
                "<tr>%s</tr>" % "".join("<td>%d</td>" % ((k + 1) * (r + 1) * (col + 3) % 1000)
                                        for col in range(8)) for r in range(6))
        parts.append('<section><h2>Section %d</h2><div class=pic style="%s"></div>%s</section>'
                     % (k + 1, pic, body))
    script = """
(function () {
  var idle = [], frames = [], last = null, start = null, scrolls = 0, done = false;
  var bar = document.getElementById('progress');
  function tick(t) {
    if (done) return;
    if (last !== null) (start === null ? idle : frames).push(t - last);
    last = t;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
  function pct(sorted, p) {
    return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : 0;
  }
  function finish() {
    done = true;
    var ms = performance.now() - start;
    var calm = idle.slice(-60).sort(function (a, b) { return a - b; });
    var refresh = calm.length >= 10 ? pct(calm, 0.5) : 1000 / 60;
    var sorted = frames.slice().sort(function (a, b) { return a - b; });
    var long = frames.filter(function (d) { return d > 1.5 * refresh; }).length;
    var r = {f: frames.length, p50: pct(sorted, 0.5).toFixed(1), p95: pct(sorted, 0.95).toFixed(1),
             long: long, ms: Math.round(ms), refresh: refresh.toFixed(1), scrolls: scrolls};
    navigator.sendBeacon('/heavy/report?' + Object.keys(r).map(function (k) {
      return k + '=' + r[k]; }).join('&'));
    document.title = 'Scrolled ' + r.f + ' frames p50 ' + r.p50 + ' p95 ' + r.p95 + ' long ' + r.long;
  }
  window.addEventListener('scroll', function () {
    if (done) return;
    if (start === null) start = performance.now();
    scrolls++;
    var room = document.documentElement.scrollHeight - innerHeight;
    bar.style.transform = 'scaleX(' + Math.min(1, scrollY / room) + ')';
    if (scrollY >= room - 2) finish();
  }, {passive: true});
})();
"""
    return ("<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>Heavy</title>"
            "<style>%s</style></head>\n<body><header><b>Selvara</b> heavy page, %d sections</header>"
            "<div id=progress></div><main>%s</main><script>%s</script></body></html>\n"
            % (_HEAVY_CSS, sections, "".join(parts), script))


def page_cookie(name, value):
    title = "%s=%s" % (name, value) if value is not None else name + " missing"
    return _page(title, "<h1>Cookie</h1>")


# Keeps v (when given) in the page's localStorage and IndexedDB, then reads
# both back into the title: "L=<local> I=<indexed>", each "none" when empty
# and "err" when the store refused. The title comes once IndexedDB's
# transaction is complete, so what it says has been written.
_STORE_SCRIPT = """
const v = new URLSearchParams(location.search).get("v");
let ls;
try { if (v) localStorage.setItem("k", v); ls = localStorage.getItem("k") || "none"; }
catch (e) { ls = "err"; }
const done = (i) => { document.title = "L=" + ls + " I=" + i; };
try {
  const req = indexedDB.open("e2e", 1);
  req.onupgradeneeded = () => req.result.createObjectStore("kv");
  req.onerror = () => done("err");
  req.onsuccess = () => {
    const tx = req.result.transaction("kv", v ? "readwrite" : "readonly");
    const kv = tx.objectStore("kv");
    if (v) kv.put(v, "k");
    let got;
    const g = kv.get("k");
    g.onsuccess = () => { got = g.result; };
    tx.oncomplete = () => done(got || "none");
    tx.onabort = () => done("err");
  };
} catch (e) { done("err"); }
"""


def page_store():
    return _page("Store", "<h1>Store</h1><script>%s</script>" % _STORE_SCRIPT)


def page_status(code):
    return _page("Status %d" % code, "<h1>Status %d</h1>" % code)


def page_not_found():
    return _page("Not found", "<h1>Not found</h1>")


# ---------------------------------------------------------------------- server

class Response:
    """An answer; with stream (an iterable of bytes) the body is sent piece
    by piece and its length is given as length."""

    def __init__(self, status=200, body="", ctype="text/html; charset=utf-8",
                 headers=(), stream=None, length=None):
        self.stream = stream
        self.length = length
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.ctype = ctype
        self.headers = list(headers)


CLOSE_WITHOUT_ANSWER = object()


def _one(query, name, default=None):
    v = query.get(name)
    return v[0] if v else default


def _int(query, name, lo, hi):
    try:
        v = int(_one(query, name, ""))
    except ValueError:
        return None
    return v if lo <= v <= hi else None


def _cookies(header):
    out = {}
    for part in (header or "").split(";"):
        k, sep, v = part.strip().partition("=")
        if sep:
            out.setdefault(k, v)
    return out


def _units(text):
    """"0041,D800" -> [0x41, 0xD800]; None unless every item is 1 to 4 hex
    digits and there are at most MAX_UNITS of them."""
    items = text.split(",") if text else []
    if len(items) > MAX_UNITS:
        return None
    units = [int(i, 16) for i in items
             if 1 <= len(i) <= 4 and all(c in "0123456789abcdefABCDEF"
                                         for c in i)]
    return units if len(units) == len(items) else None


def _token(value):
    return value is not None and 1 <= len(value) <= 64 and \
        all(c.isascii() and (c.isalnum() or c in "-_") for c in value)


def route(host, method, path, query, body, headers=None):
    """Return a Response or CLOSE_WITHOUT_ANSWER."""
    nf = Response(404, page_not_found())
    if path == "/hang" and host in (SELVARA, MORVANE):
        return Response(200, page_hang())
    if host == SELVARA:
        simple = {"/": page_home, "/zidian/bujian/": page_lookup,
                  "/a": page_a, "/b": page_b, "/fragment": page_fragment,
                  "/pushed": page_pushed}
        if path in simple:
            return Response(200, simple[path]())
        if path == "/title":
            if "t" in query:
                return Response(200, page_title(_one(query, "t")))
            n = _int(query, "len", 0, MAX_TITLE_LEN)
            return nf if n is None else Response(200,
                                                 page_title(title_of_length(n)))
        if path == "/title/astral":
            return Response(200, page_title(ASTRAL_TITLE))
        if path == "/title/empty":
            return Response(200, page_title(""))
        if path == "/title/none":
            return Response(200, page_title("", with_element=False))
        if path == "/newwin":
            return Response(200, page_newwin(_one(query, "auto") == "1"))
        if path == "/posted":
            return Response(200, page_posted(method, body))
        if path == "/xframe":
            args = _frame_args(query)
            return Response(200, page_xframe(*args)) if args else nf
        if path in ("/pwned", "/nocontent", "/report"):
            return Response(204, b"")
        if path == "/solid":
            c = _one(query, "c", "")
            if len(c) != 6 or not all(ch in "0123456789abcdef" for ch in c):
                return nf
            return Response(200, page_solid(c))
        if path == "/load":
            n = _int(query, "n", 0, 1_000_000)
            ms = _int(query, "ms", 0, MAX_LOAD_MS)
            if n is None or ms is None:
                return nf
            time.sleep(ms / 1000.0)
            return Response(200, _page("Load %d" % n, "<h1>Load %d</h1>" % n))
        if path == "/setcookie":
            name, value = _one(query, "name"), _one(query, "value")
            if not (_token(name) and _token(value)):
                return nf
            cookie = ("%s=%s; Max-Age=31536000; Path=/; Secure; SameSite=Lax"
                      % (name, value))
            return Response(200, _page("Cookie set", "<h1>Cookie set</h1>"),
                            headers=[("Set-Cookie", cookie)])
        if path == "/cookie":
            name = _one(query, "name")
            if not _token(name):
                return nf
            jar = _cookies(headers.get("Cookie") if headers else None)
            return Response(200, page_cookie(name, jar.get(name)))
        if path == "/store":
            v = _one(query, "v")
            return Response(200, page_store()) if v is None or _token(v) else nf
        if path == "/storm":
            kind = _one(query, "kind", "")
            until = _int(query, "until", 0, 1 << 53)
            if kind not in STORM_KINDS or until is None:
                return nf
            return Response(200, page_storm(kind, until))
        if path == "/title/units":
            units = _units(_one(query, "u", ""))
            pad = _int(query, "pad", 0, MAX_TITLE_LEN) if "pad" in query else 0
            if units is None or pad is None:
                return nf
            return Response(200, page_title_units(units, pad))
        if path == "/slow":
            ms = _int(query, "ms", 0, MAX_SLOW_MS)
            if ms is None:
                return nf
            time.sleep(ms / 1000.0)
            return Response(200, _page("Slow %d" % ms, "<h1>Slow</h1>"))
        if path == "/fail":
            return CLOSE_WITHOUT_ANSWER
        if path == "/soak":
            n = _int(query, "n", 1, 1_000_000) if "n" in query else 1
            last = _int(query, "last", 1, 1_000_000) if "last" in query else SOAK_LAST
            if n is None or last is None:
                return nf
            return Response(200, page_soak(n, last))
        if path == "/soak/site.css":
            return Response(200, _SOAK_CSS, ctype="text/css; charset=utf-8")
        if path == "/soak/img":
            n = _int(query, "n", 0, 1_000_000)
            i = _int(query, "i", 0, 2)
            if n is None or i is None:
                return nf
            # The picture repeats every 16 pages; its address does not.
            return Response(200, soak_png(n % 16, i), ctype="image/png")
        if path == "/heavy":
            n = _int(query, "n", 1, MAX_HEAVY_SECTIONS) if "n" in query else HEAVY_SECTIONS
            return nf if n is None else Response(200, page_heavy(n))
        if path == "/heavy/report":
            return Response(204, b"")
        if path == "/keys":
            return Response(200, page_keys(_one(query, "none") != "1"))
        if path == "/conv/zoom":
            return Response(200, page_zoom(_int(query, "n", 0, 1000) or 0))
        if path == "/conv/cjk":
            return Response(200, page_cjk())
        if path == "/conv/links":
            return Response(200, page_links())
        if path == "/conv/target":
            return Response(200, _page("Target", "<h1>Target</h1>"))
        if path == "/full":
            return Response(200, page_full())
        if path == "/full/script":
            return Response(200, page_full_script())
        if path == "/perm/auth":
            given = (headers or {}).get("Authorization") if headers else None
            if given == "Basic " + base64.b64encode(b"zhang:right").decode("ascii"):
                return Response(200, _page("Signed in", "<h1>Signed in</h1>"))
            return Response(401, _page("Sign-in needed", "<h1>401</h1>"),
                            # The realm's UTF-8 bytes as they go on the wire (http.server writes Latin-1).
                            headers=[("WWW-Authenticate", 'Basic realm="Selvara 门户", charset="UTF-8"'
                                      .encode("utf-8").decode("latin-1"))])
        if path == "/perm/notify":
            return Response(200, page_permission_notify())
        if path == "/perm/ask" and _one(query, "k") in PERMISSION_KINDS:
            return Response(200, page_permission_ask(_one(query, "k")))
        if path == "/conv/print":
            return Response(200, page_print(_one(query, "loop") == "1"))
        if path == "/conv/file":
            size = _int(query, "size", 0, MAX_FILE)
            rate = _int(query, "rate", 0, MAX_FILE) if "rate" in query else 0
            if size is None or rate is None:
                return nf
            name = _one(query, "name")
            headers = []
            if name is not None:
                headers.append(("Content-Disposition",
                                "attachment; filename*=UTF-8''%s" % quote(name, safe="")))
            return Response(200, ctype="application/octet-stream", headers=headers,
                            stream=file_stream(size, rate), length=size)
        if path == "/status":
            code = _int(query, "code", 200, 599)
            if code is None:
                return nf
            return Response(code, page_status(code))
        return nf
    if host == MORVANE:
        if path == "/":
            return Response(200, _page("Morvane home", "<h1>Morvane</h1>"))
        return nf
    if host == FRAMES:
        if path == "/evil":
            args = _frame_args(query)
            return Response(200, page_evil(*args)) if args else nf
        if path == "/asked":
            return Response(204, b"")
        return nf
    return nf


def host_name(header):
    """Host header value -> lower-case name without port or final dot."""
    h = (header or "").strip().lower()
    if h.startswith("["):
        h = h[1:h.find("]")] if "]" in h else h[1:]
    elif h.count(":") == 1:
        h = h.split(":", 1)[0]
    return h.rstrip(".")


class RequestLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._f = open(path, "a", encoding="utf-8")

    def write(self, record):
        line = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
        with self._lock:
            self._f.write(line + "\n")
            self._f.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SelvaraPortal/1"
    sys_version = ""
    timeout = IDLE_TIMEOUT
    # Set when the connection must end without TLS close_notify (/fail).
    abort_connection = False

    def parse_request(self):
        ok = super().parse_request()
        if ok:
            self.server.request_log.write({
                "host": host_name(self.headers.get("Host")),
                "method": self.command,
                "path": self.path,
                "time": time.time(),
                "scheme": self.server.scheme,
            })
        return ok

    def send_error(self, code, message=None, explain=None):
        if code == 414:
            self._drain_request_head()
        super().send_error(code, message, explain)

    def _drain_request_head(self):
        """Read the rest of an overlong request line and the headers after it.
        A connection closed on bytes still unread is reset, and the browser
        would then see the reset instead of the answer."""
        left = MAX_HEAD
        line = b""
        while not line.endswith(b"\n") and left > 0:
            line = self.rfile.readline(min(65537, left))
            if not line:
                return
            left -= len(line)
        while left > 0:
            line = self.rfile.readline(min(65537, left))
            left -= len(line)
            if line in (b"", b"\r\n", b"\n"):
                return

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            # Not needed by any page; do not try to frame the next request.
            self.close_connection = True
            return b""
        try:
            n = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            n = 0
        if n < 0 or n > MAX_BODY:
            self.close_connection = True
            return b""
        return self.rfile.read(n) if n else b""

    def _serve(self):
        body = self._read_body()
        parts = urlsplit(self.path)
        query = parse_qs(parts.query, keep_blank_values=True,
                         encoding="utf-8", errors="replace")
        delay = self.server.delays.get(parts.path)
        if delay:
            time.sleep(delay / 1000.0)
        host, path = host_name(self.headers.get("Host")), parts.path
        if host == SELVARA and path == "/" and self.server.home:
            path = self.server.home
        r = route(host, self.command, path, query, body, self.headers)
        if r is CLOSE_WITHOUT_ANSWER:
            self.close_connection = True
            self.abort_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        self.send_response(r.status)
        no_body = r.status in (204, 304) or 100 <= r.status < 200
        if not no_body:
            self.send_header("Content-Type", r.ctype)
            self.send_header("Content-Length", str(r.length if r.stream is not None else len(r.body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in r.headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD" and not no_body:
            if r.stream is None:
                self.wfile.write(r.body)
                return
            try:
                for chunk in r.stream:
                    self.wfile.write(chunk)
                    self.wfile.flush()
            except OSError:
                # The client went away (a cancelled download).
                self.close_connection = True
                self.abort_connection = True

    do_GET = do_POST = do_HEAD = _serve

    def log_message(self, fmt, *args):
        if self.server.verbose:
            super().log_message(fmt, *args)


class PortalServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, request_log, scheme, ssl_ctx, verbose,
                 delays=None, home=None):
        family = socket.AF_INET6 if ":" in addr[0] else socket.AF_INET
        self.address_family = family
        self.request_log = request_log
        self.delays = dict(delays or {})
        self.home = home
        self.scheme = scheme
        self.ssl_ctx = ssl_ctx
        self.verbose = verbose
        super().__init__(addr, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so a
        # client that stalls mid-handshake cannot block other connections.
        conn = request
        if self.ssl_ctx is not None:
            request.settimeout(HANDSHAKE_TIMEOUT)
            try:
                conn = self.ssl_ctx.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                if self.verbose:
                    print("portal: TLS handshake from %s failed: %s"
                          % (client_address, e), file=sys.stderr, flush=True)
                return
        handler = None
        try:
            handler = self.RequestHandlerClass(conn, client_address, self)
        finally:
            if conn is not request:
                if handler is not None and not handler.abort_connection:
                    # Send close_notify: GnuTLS (glib-networking) reports a
                    # close without it as "TLS connection closed
                    # unexpectedly".
                    try:
                        conn.settimeout(1)
                        conn.unwrap()
                    except (ssl.SSLError, OSError, ValueError):
                        pass
                conn.close()

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def make_ssl_context(certdir):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(certdir, "server.pem"),
                        os.path.join(certdir, "server.key"))
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


def _delay_arg(text):
    path, sep, ms = text.rpartition("=")
    try:
        value = int(ms)
    except ValueError:
        value = -1
    if not sep or not path.startswith("/") or not 0 <= value <= MAX_DELAY_MS:
        raise argparse.ArgumentTypeError(
            "expected PATH=MS with PATH starting with / and MS in 0..%d"
            % MAX_DELAY_MS)
    return path, value


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--certdir", required=True)
    ap.add_argument("--init", action="store_true",
                    help="make the certificates if needed, then exit")
    ap.add_argument("--port", type=int, default=443)
    ap.add_argument("--http-port", type=int)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--log")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--delay", action="append", default=[], type=_delay_arg,
                    metavar="PATH=MS",
                    help="hold answers for PATH for MS milliseconds")
    ap.add_argument("--home", metavar="PATH",
                    help="answer https://www.selvara.com/ as PATH")
    a = ap.parse_args(argv)
    delays = dict(a.delay)
    if a.home is not None and not a.home.startswith("/"):
        ap.error("--home takes a path starting with /")

    ensure_certs(a.certdir)
    if a.init:
        return 0
    if not a.log:
        ap.error("--log is required")

    log = RequestLog(a.log)
    servers = [PortalServer((a.bind, a.port), log, "https",
                            make_ssl_context(a.certdir), a.verbose, delays,
                            a.home)]
    if a.http_port is not None:
        servers.append(PortalServer((a.bind, a.http_port), log, "http", None,
                                    a.verbose, delays, a.home))

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    threads = [threading.Thread(target=s.serve_forever, daemon=True)
               for s in servers]
    for t in threads:
        t.start()
    print("ready", flush=True)
    while not stop.wait(3600):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
