"""Helpers for the Selvara browser end-to-end tests.

A test module calls ensure_netns() first: outside a test namespace it makes a
fresh test CA, re-runs the same Python command under netns-run (where
www.selvara.com, www.morvane.com and frames.test resolve to 127.0.0.1 and the
CA is trusted) and exits with that run's status. Inside, it returns at once.

    import harness
    harness.ensure_netns()

    with harness.Session() as s:
        s.start_xvfb()
        portal = s.start_portal()
        app = s.launch(["/path/to/selvara"])
        win = app.window()
        win.wait_title("Selvara home")
        portal.wait_for_request(harness.SELVARA, "/")

Every wait is bounded and raises WaitTimeout (an AssertionError) naming what
was awaited and the last value seen. Every process a Session starts runs in
its own process group and is ended, with its descendants, when the session
closes (also at interpreter exit and on SIGTERM).

Set SELVARA_E2E_KEEP=1 to keep a session's temporary directory (logs,
screenshots, profile) after it closes; its path is printed.
"""

import ast
import atexit
import collections
import json
import os
import re
import select
import shutil
import signal
import socket as socketlib
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS_RUN = os.path.join(HERE, "netns-run")
PORTAL = os.path.join(HERE, "portal.py")

sys.path.insert(0, HERE)
import portal as _portal  # noqa: E402  (page constants for the tests)

SELVARA = _portal.SELVARA
MORVANE = _portal.MORVANE
FRAMES = _portal.FRAMES
HOSTS = (SELVARA, MORVANE, FRAMES)
HOME_URL = "https://www.selvara.com"
LOOKUP_URL = "https://www.selvara.com/zidian/bujian/"
MORVANE_URL = "https://www.morvane.com"
ASTRAL_TITLE = _portal.ASTRAL_TITLE
TARGETS = _portal.TARGETS
target_centre = _portal.target_centre
target_colour = _portal.target_colour
title_of_length = _portal.title_of_length

SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") \
    else sys.executable

# A request in Weston's protocol log: client, interface, object id, request, arguments.
_PROTO_REQUEST = re.compile(r"\[[^]]*\]\[proto\] client (\S+) rq (\w+)@(\d+)\.(\w+)\((.*)\)$")

# Upper bound for one helper command (xdotool, xprop, ...).
TOOL_TIMEOUT = 20


class E2EError(Exception):
    """The test environment could not be set up or used."""


class WaitTimeout(AssertionError):
    """A bounded wait ran out."""


class ProcessExited(E2EError):
    """A process that a wait depends on has exited: waiting longer is
    pointless, so wait_until lets this through at once."""


_NOTHING = object()


def wait_until(probe, accept=bool, timeout=10.0, interval=0.05, what=None):
    """Call probe() until accept(value) is true and return that value.

    An exception from probe() counts as a value not accepted (it is shown as
    the last value seen). Raises WaitTimeout after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last = _NOTHING
    while True:
        try:
            last = probe()
            if accept(last):
                return last
        except ProcessExited:
            raise
        except Exception as e:  # noqa: BLE001 - reported below
            last = e
        if time.monotonic() >= deadline:
            seen = "nothing" if last is _NOTHING else repr(last)
            raise WaitTimeout("timed out after %.1fs waiting for %s; last seen: %s"
                              % (timeout, what or getattr(probe, "__name__",
                                                          "condition"), seen))
        time.sleep(interval)


def run_tool(argv, env=None, timeout=TOOL_TIMEOUT, check=True, text=True, cwd=None):
    """Run a helper command with a time bound; return its stdout."""
    try:
        r = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=text, timeout=timeout,
                           stdin=subprocess.DEVNULL)
    except FileNotFoundError:
        raise E2EError("%s not found; is its package installed?" % argv[0])
    except subprocess.TimeoutExpired:
        raise E2EError("%s did not finish within %ss" % (" ".join(argv), timeout))
    if check and r.returncode != 0:
        raise E2EError("%s failed (exit %d): %s"
                       % (" ".join(argv), r.returncode,
                          (r.stderr if text else r.stderr.decode("utf-8",
                                                                 "replace"))
                          .strip()))
    return r.stdout


# ------------------------------------------------------------- network namespace

def in_netns():
    return os.environ.get("SELVARA_NETNS") == "1"


def netns_certdir():
    """Directory of the CA that the enclosing netns-run trusts."""
    ca = os.environ.get("SELVARA_NETNS_CA")
    return os.path.dirname(ca) if ca else None


def make_certs(certdir):
    """Make the test CA and server certificate in certdir if needed."""
    run_tool([SYSTEM_PYTHON, PORTAL, "--certdir", certdir, "--init"],
             timeout=120)
    return os.path.join(certdir, "ca.pem")


def ensure_netns(hosts=HOSTS):
    """Return if already inside netns-run; otherwise re-run this very Python
    command inside it (with a freshly made test CA) and exit with its status.
    """
    if in_netns():
        mapped = _hosts_file_names()
        missing = [h for h in hosts if h not in mapped]
        if missing:
            raise E2EError("inside netns-run but /etc/hosts lacks %s"
                           % ", ".join(missing))
        return
    if os.geteuid() != 0:
        raise E2EError("the end-to-end tests need root (for unshare)")
    certdir = tempfile.mkdtemp(prefix="selvara-e2e-ca-")
    rc = 1
    try:
        ca = make_certs(certdir)
        argv = [NETNS_RUN, "--ca", ca, "--hosts", " ".join(hosts), "--",
                sys.executable, *sys.orig_argv[1:]]
        child = subprocess.Popen(argv)
        forward = lambda sig, _frame: child.send_signal(sig)  # noqa: E731
        for sig in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, forward)
        while True:
            try:
                rc = child.wait()
                break
            except KeyboardInterrupt:
                # The child got the same SIGINT from the terminal.
                continue
    finally:
        shutil.rmtree(certdir, ignore_errors=True)
    sys.stdout.flush()
    os._exit(rc if rc >= 0 else 128 - rc)


def _hosts_file_names():
    names = set()
    with open("/etc/hosts") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if len(fields) >= 2 and fields[0] == "127.0.0.1":
                names.update(fields[1:])
    return names


# ------------------------------------------------------------------- processes

def _children_map():
    kids = collections.defaultdict(list)
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        # Field 4 (ppid) follows the parenthesised command name.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        kids[ppid].append(int(d))
    return kids


def _descendants(pid):
    kids = _children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in kids.get(p, ()):
            out.append(c)
            todo.append(c)
    return out


def alive(pid):
    """Whether pid is a process that has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def descendants(pid):
    """PIDs of every living descendant of pid (children first)."""
    return _descendants(pid)


def proc_status(pid):
    """/proc/PID/status as a dict of str; {} if the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            text = f.read()
    except OSError:
        return {}
    out = {}
    for line in text.splitlines():
        k, sep, v = line.partition(":")
        if sep:
            out[k] = v.strip()
    return out


def proc_name(pid):
    """The command name (comm, at most 15 bytes); None if gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().rstrip("\n")
    except OSError:
        return None


def namespaces(pid, kinds=("mnt", "pid", "net", "user", "ipc", "uts")):
    """{kind: "mnt:[4026531840]", ...} from /proc/PID/ns."""
    return {k: os.readlink("/proc/%d/ns/%s" % (pid, k)) for k in kinds}


def rss_kib(pid):
    """Resident memory of a process in KiB (VmRSS); 0 if gone."""
    v = proc_status(pid).get("VmRSS", "0 kB").split()
    return int(v[0]) if v else 0


def cpu_seconds(pid):
    """User plus system CPU time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def runnable_seconds(pid):
    """{thread id: seconds} that each thread of pid has spent on a core or
    waiting in a run queue for one (/proc/PID/task/TID/schedstat): for a
    thread that never sleeps this grows with the wall clock however busy the
    machine is. Raises OSError once the process is gone."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                on_cpu, waiting = (int(v) for v in f.read().split()[:2])
        except (OSError, ValueError):
            continue
        out[int(tid)] = (on_cpu + waiting) / 1e9
    return out


def stop_process(proc, timeout=5.0):
    """End a process started with start_new_session=True: its process group
    and any descendants that left it. SIGTERM first, SIGKILL after timeout.
    Returns the exit status."""
    victims = set(_descendants(proc.pid))
    for sig in (signal.SIGTERM, signal.SIGKILL):
        # The group outlives its leader while members remain, so signal it
        # even when the leader has exited.
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        victims.update(_descendants(proc.pid))
        for p in victims:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            proc.poll()
            if proc.returncode is not None and \
                    not any(alive(p) for p in victims):
                return proc.returncode
            time.sleep(0.05)
    proc.poll()
    return proc.returncode


# ----------------------------------------------------------------------- images

Box = collections.namedtuple("Box", "x y width height pixels")


class Image:
    """An 8-bit RGB image (read from any file ImageMagick can read)."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def load(cls, path):
        data = run_tool(["convert", path, "-depth", "8", "ppm:-"], text=False,
                        timeout=60)
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m or m.group(3) != b"255":
            raise E2EError("unexpected PPM from convert for %s" % path)
        w, h = int(m.group(1)), int(m.group(2))
        rgb = data[m.end():]
        if len(rgb) != w * h * 3:
            raise E2EError("short PPM from convert for %s" % path)
        return cls(w, h, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def find_color(self, rgb):
        """Bounding box of all pixels of exactly this colour, or None.
        Box.pixels counts them (compare with width*height to see whether the
        box is solid)."""
        needle = bytes(rgb)
        stride = self.width * 3
        x0 = y0 = None
        x1 = y1 = -1
        count = 0
        for y in range(self.height):
            row = self.rgb[y * stride:(y + 1) * stride]
            i = row.find(needle)
            first = last = None
            while i != -1:
                if i % 3 == 0:
                    count += 1
                    if first is None:
                        first = i
                    last = i
                    i = row.find(needle, i + 3)
                else:
                    i = row.find(needle, i + 1)
            if first is None:
                continue
            if y0 is None:
                y0 = y
            y1 = y
            x0 = first // 3 if x0 is None else min(x0, first // 3)
            x1 = max(x1, last // 3)
        if y0 is None:
            return None
        return Box(x0, y0, x1 - x0 + 1, y1 - y0 + 1, count)


def find_color(png_path, rgb):
    """Bounding box (Box) of the pixels of colour rgb in an image file."""
    return Image.load(png_path).find_color(rgb)


# ---------------------------------------------------------------------- windows

Geometry = collections.namedtuple("Geometry", "x y width height")


class Window:
    """A top-level X window on the session's display."""

    def __init__(self, session, wid):
        self.session = session
        self.id = int(wid)

    def __repr__(self):
        return "Window(0x%x)" % self.id

    def __eq__(self, other):
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self):
        return self.id

    def _x(self, argv, **kw):
        return run_tool(argv, env=self.session.x_env(), **kw)

    def title_bytes(self):
        """Raw bytes of _NET_WM_NAME, or None if the window has none."""
        out = self._x(["xprop", "-id", str(self.id), "-f", "_NET_WM_NAME",
                       "8x", "_NET_WM_NAME"]).strip()
        m = re.match(r"_NET_WM_NAME\(([^)]*)\)\s*=\s*(.*)\Z", out, re.S)
        if not m:
            if "not found" in out:
                return None
            raise E2EError("cannot parse xprop output: %r" % out)
        if m.group(1) != "UTF8_STRING":
            raise E2EError("_NET_WM_NAME has type %s, not UTF8_STRING"
                           % m.group(1))
        body = m.group(2).strip()
        if not body:
            return b""
        return bytes(int(t, 16) for t in re.split(r",\s*", body))

    def title(self):
        """The caption (_NET_WM_NAME) as str; None if unset. Raises E2EError
        if the bytes are not valid UTF-8."""
        raw = self.title_bytes()
        if raw is None:
            return None
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise E2EError("_NET_WM_NAME is not valid UTF-8 (%s): %r"
                           % (e, raw))

    def wait_title(self, expected, timeout=15.0):
        """Wait until the caption equals expected (a str) or, if expected is
        callable, until expected(caption) is true. Returns the caption."""
        accept = expected if callable(expected) else (lambda t: t == expected)
        return wait_until(self.title, accept, timeout=timeout,
                          what="caption of %r to be %r" % (self, expected))

    def info(self):
        out = self._x(["xwininfo", "-id", str(self.id)])
        fields = {}
        for line in out.splitlines():
            k, sep, v = line.strip().partition(":")
            if sep:
                fields[k.strip()] = v.strip()
        return fields

    def geometry(self):
        """Absolute position and size (without any frame)."""
        f = self.info()
        try:
            return Geometry(int(f["Absolute upper-left X"]),
                            int(f["Absolute upper-left Y"]),
                            int(f["Width"]), int(f["Height"]))
        except (KeyError, ValueError):
            raise E2EError("cannot read geometry of %r from xwininfo: %r"
                           % (self, f))

    def is_viewable(self):
        return self.info().get("Map State") == "IsViewable"

    def focus(self):
        """Give the window the keyboard focus (there is no window manager)."""
        self._x(["xdotool", "windowfocus", "--sync", str(self.id)])

    def move_pointer(self, x, y):
        self._x(["xdotool", "mousemove", "--window", str(self.id),
                 str(int(x)), str(int(y))])

    def click(self, x, y, button=1, repeat=1):
        """Click at (x, y) relative to the window's top-left corner."""
        self._x(["xdotool", "mousemove", "--window", str(self.id),
                 str(int(x)), str(int(y)), "click", "--repeat", str(repeat),
                 str(button)])

    def type_text(self, text, delay_ms=12):
        """Type text into the focused widget of this window."""
        self.focus()
        # xdotool types a character the keymap lacks through a key it maps for
        # that character and then maps back; a program that reads the key late
        # loses it (seen once with "ö" on a busy machine). Such characters go
        # one at a time, with a long pause after each.
        for run in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]", text):
            slow = not run.isascii()
            self._x(["xdotool", "type", "--delay", str(250 if slow else delay_ms), "--", run])

    def key(self, *keys):
        """Press key combinations, e.g. key("ctrl+l"), key("Return")."""
        self.focus()
        self._x(["xdotool", "key", "--clearmodifiers", "--", *keys])

    def screenshot(self, path=None):
        """Save the window's contents as PNG; returns the path."""
        if path is None:
            path = self.session.artifact("window-0x%x.png" % self.id)
        self._x(["import", "-window", str(self.id), "PNG24:" + path],
                timeout=60)
        return path

    def image(self):
        """Screenshot as an Image."""
        return Image.load(self.screenshot())

    def find_color(self, rgb, timeout=10.0):
        """Wait until a box of colour rgb shows in the window; return it."""
        return wait_until(lambda: self.image().find_color(rgb),
                          timeout=timeout, interval=0.2,
                          what="colour %r in %r" % (rgb, self))


# ------------------------------------------------------------------ components

class App:
    """A program started by Session.launch."""

    def __init__(self, session, proc, name):
        self.session = session
        self.proc = proc
        self.pid = proc.pid
        self.name = name

    def running(self):
        return self.proc.poll() is None

    def output(self):
        """What the program wrote so far (stdout, stderr)."""
        return tuple(_read(self.session.path("%s.%s" % (self.name, s)))
                     for s in ("stdout", "stderr"))

    def windows(self, include_hidden=False):
        """Top-level windows whose _NET_WM_PID is this process, mapped and
        not override-redirect (menus, tooltips) unless include_hidden."""
        argv = ["xdotool", "search"]
        if not include_hidden:
            argv.append("--onlyvisible")
        argv += ["--pid", str(self.pid)]
        out = run_tool(argv, env=self.session.x_env(), check=False)
        wins = [Window(self.session, w) for w in out.split()]
        if include_hidden:
            return wins
        result = []
        for w in wins:
            try:
                f = w.info()
            except E2EError:
                continue  # destroyed meanwhile
            if f.get("Map State") == "IsViewable" and \
                    f.get("Override Redirect State") == "no":
                result.append(w)
        return result

    def window(self, timeout=30.0, name=None):
        """Wait for the program's top-level window and return it. With name
        (a regular expression), match the caption instead of the PID."""
        if name is not None:
            def probe():
                self._check_alive()
                out = run_tool(["xdotool", "search", "--onlyvisible", "--name",
                                name], env=self.session.x_env(), check=False)
                return [Window(self.session, w) for w in out.split()]
            what = "a visible window named %r" % name
        else:
            def probe():
                self._check_alive()
                return self.windows()
            what = "a visible top-level window of pid %d" % self.pid
        return wait_until(probe, timeout=timeout, interval=0.1, what=what)[0]

    def _check_alive(self):
        if not self.running():
            out, err = self.output()
            raise ProcessExited("%s exited with status %s; stderr tail: %s"
                           % (self.name, self.proc.returncode, err[-2000:]))

    def wait_exit(self, timeout=10.0):
        """Wait for the program to exit by itself; return its status."""
        return wait_until(self.proc.poll, lambda rc: rc is not None,
                          timeout=timeout, what="%s to exit" % self.name)

    def stop(self, timeout=5.0):
        return stop_process(self.proc, timeout)


class Portal:
    """The HTTPS test server started by Session.start_portal."""

    def __init__(self, proc, log_path, certdir, port, http_port):
        self.proc = proc
        self.log_path = log_path
        self.certdir = certdir
        self.ca_path = os.path.join(certdir, "ca.pem")
        self.port = port
        self.http_port = http_port

    @staticmethod
    def url(path="/", host=SELVARA):
        return "https://%s%s" % (host, path)

    def requests(self, host=None, path=None, since=0):
        """Logged requests (dicts), optionally only for a host and/or path
        (exact request target, query included; a compiled regular expression
        is matched instead), from index `since` on."""
        recs = []
        with open(self.log_path, encoding="utf-8") as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # being written
                recs.append(json.loads(line))
        out = []
        for r in recs[since:]:
            if host is not None and r["host"] != host:
                continue
            if path is not None:
                if hasattr(path, "search"):
                    if not path.search(r["path"]):
                        continue
                elif r["path"] != path:
                    continue
            out.append(r)
        return out

    def mark(self):
        """Index to pass as `since` to see only later requests."""
        return len(self.requests())

    def wait_for_request(self, host=None, path=None, since=0, timeout=15.0):
        """Wait for a matching request; return the first one."""
        return wait_until(lambda: self.requests(host, path, since),
                          timeout=timeout,
                          what="a request for %s%s" % (host or "*", path or "*")
                          )[0]

    def running(self):
        return self.proc.poll() is None


def _read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


_live_sessions = []


def _close_live_sessions():
    for s in list(_live_sessions):
        s.close()


atexit.register(_close_live_sessions)


def _on_sigterm(signum, _frame):
    # Not sys.exit: unittest takes a SystemExit raised inside a test for that
    # test's failure and goes on with the next, so a run that ctest ended on
    # its time-out would go on starting programs.
    _close_live_sessions()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(128 + signum)


class Session:
    """Owns a temporary directory and every process it starts."""

    def __init__(self, keep=None):
        self.dir = tempfile.mkdtemp(prefix="selvara-e2e-")
        self.keep = os.environ.get("SELVARA_E2E_KEEP") == "1" if keep is None \
            else keep
        self.display = None
        self.wayland = None
        self._procs = []
        self._counter = 0
        self._closed = False
        _live_sessions.append(self)
        if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
            signal.signal(signal.SIGTERM, _on_sigterm)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def artifact(self, name):
        """A fresh file name in the session directory."""
        self._counter += 1
        base, ext = os.path.splitext(name)
        return self.path("%03d-%s%s" % (self._counter, base, ext))

    def spawn(self, argv, name, env=None, cwd=None, pass_fds=()):
        """Start argv in its own process group, stdout and stderr to
        NAME.stdout and NAME.stderr in the session directory."""
        out = open(self.path(name + ".stdout"), "wb")
        err = open(self.path(name + ".stderr"), "wb")
        try:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, env=env, cwd=cwd,
                                    start_new_session=True, pass_fds=pass_fds)
        except FileNotFoundError:
            raise E2EError("%s not found" % argv[0])
        finally:
            out.close()
            err.close()
        self._procs.append(proc)
        return proc

    def x_env(self):
        if self.display is None:
            raise E2EError("no display: call start_xvfb() first")
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("XAUTHORITY", None)
        return env

    def start_session_bus(self):
        """A private session bus on this session's display; returns its address.
        The accessibility bus's launcher, which the bus starts on demand, marks
        its address on the display it is given and puts its socket in the
        runtime folder (else in root's cache folder, where every other run's
        launcher puts its own)."""
        folder = self.path("bus")
        os.makedirs(folder)
        socket = os.path.join(folder, "socket")
        env = dict(self.x_env(), XDG_RUNTIME_DIR=folder, XDG_CACHE_HOME=folder)
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket],
                   "dbus-daemon", env=env)
        wait_until(lambda: os.path.exists(socket), timeout=10, what="the private session bus")
        return "unix:path=" + socket

    def start_xvfb(self, width=1920, height=1080, depth=24, timeout=20.0):
        """Start Xvfb on a free display; returns the display name (":N")."""
        if self.display is not None:
            raise E2EError("Xvfb already running on %s" % self.display)
        r, w = os.pipe()
        try:
            proc = self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0",
                               "%dx%dx%d" % (width, height, depth),
                               "-nolisten", "tcp", "-noreset"],
                              "xvfb", pass_fds=(w,))
        finally:
            os.close(w)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or proc.poll() is not None:
                    raise E2EError("Xvfb did not start (exit %s): %s"
                                   % (proc.poll(),
                                      _read(self.path("xvfb.stderr"))[-2000:]))
                ready, _, _ = select.select([r], [], [], left)
                if ready:
                    chunk = os.read(r, 64)
                    if not chunk:
                        continue
                    number += chunk
        finally:
            os.close(r)
        self.display = ":" + number.decode().strip()
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=self.x_env(),
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL,
                                          timeout=TOOL_TIMEOUT).returncode == 0,
                   timeout=timeout, what="Xvfb on %s to answer" % self.display)
        return self.display

    def start_weston(self, scale=1, width=1920, height=1080, timeout=20.0):
        """Start a headless Weston compositor with one output of this integer
        scale and this size in logical pixels, drawn by pixman so that
        screenshot() can take pictures of it (which --debug allows). Every
        client's requests go to the protocol log (weston_protocol()). Its
        socket lives in a runtime folder of its own, which programs started
        by launch() then share. Returns the socket's name."""
        if self.display is not None or self.wayland is not None:
            raise E2EError("this session already has a display")
        runtime = self.path("wayland-runtime")
        os.makedirs(runtime, mode=0o700)
        name = "wayland-selvara"
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(var, None)
        proc = self.spawn(["weston", "--backend=headless-backend.so", "--socket=" + name,
                           "--scale=%d" % scale, "--width=%d" % width, "--height=%d" % height,
                           "--use-pixman", "--debug", "--no-config", "--idle-time=0",
                           "--logger-scopes=log,proto", "--log=" + self.path("weston.log")],
                          "weston", env=env)
        socket_path = os.path.join(runtime, name)

        def answers():
            if proc.poll() is not None:
                raise ProcessExited("weston exited with status %s: %s"
                                    % (proc.returncode, _read(self.path("weston.log"))[-2000:]))
            with socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM) as c:
                try:
                    c.connect(socket_path)
                except OSError:
                    return False
            return True
        wait_until(answers, timeout=timeout, interval=0.1, what="weston on %s to answer" % socket_path)
        self.wayland = (runtime, name)
        return name

    def wayland_env(self):
        if self.wayland is None:
            raise E2EError("no compositor: call start_weston() first")
        env = dict(os.environ)
        for var in ("DISPLAY", "XAUTHORITY"):
            env.pop(var, None)
        env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"] = self.wayland
        return env

    def weston_protocol(self):
        """What each client asked of the compositor so far, from its
        protocol log: {client: [(interface, id, request, args), ...]}, each
        client's requests in order; args as the log prints them."""
        out = collections.defaultdict(list)
        with open(self.path("weston.log"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # being written
                m = _PROTO_REQUEST.match(line)
                if m:
                    out[m.group(1)].append((m.group(2), int(m.group(3)), m.group(4), m.group(5)))
        return dict(out)

    def screenshot(self, path=None):
        """A picture of the compositor's whole output, in device pixels,
        taken with weston-screenshooter; returns its path."""
        folder = tempfile.mkdtemp(prefix="shot-", dir=self.dir)
        run_tool(["weston-screenshooter"], env=self.wayland_env(), cwd=folder, timeout=60)
        shots = [n for n in os.listdir(folder) if n.endswith(".png")]
        if len(shots) != 1:
            raise E2EError("weston-screenshooter left %r in %s" % (shots, folder))
        path = path or self.artifact("screen.png")
        os.replace(os.path.join(folder, shots[0]), path)
        os.rmdir(folder)
        return path

    def set_x_resources(self, text):
        """Replace the display's X resource database (the RESOURCE_MANAGER
        property of the root window, which xrdb manages), e.g.
        "Xft.dpi:\\t144\\n". Programs read it when they connect; GTK takes
        Xft.dpi from it when no XSETTINGS manager runs."""
        run_tool(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                  "RESOURCE_MANAGER", text], env=self.x_env())

    def gtk_setting(self, name):
        """A GtkSettings property as a GTK 3 program on this display sees
        it (read with python3-gi)."""
        code = ("import gi; gi.require_version('Gtk', '3.0');"
                "from gi.repository import Gtk;"
                "print(repr(Gtk.Settings.get_default().get_property(%r)))"
                % name)
        env = self.x_env()
        env["GDK_BACKEND"] = "x11"
        out = run_tool([SYSTEM_PYTHON, "-c", code], env=env, timeout=60)
        return ast.literal_eval(out.strip().splitlines()[-1])

    def start_portal(self, port=443, http_port=None, certdir=None,
                     timeout=30.0, delays=None, home=None):
        """Start portal.py and wait until it prints "ready". certdir defaults
        to the directory of the CA that netns-run trusts. delays maps a
        path to the milliseconds the portal holds its answers; home is the
        path whose page the portal's home address answers with."""
        certdir = certdir or netns_certdir()
        if certdir is None:
            raise E2EError("no certdir: not inside netns-run "
                           "(call ensure_netns() first)")
        log = self.path("portal-requests.jsonl")
        open(log, "a").close()
        argv = [SYSTEM_PYTHON, PORTAL, "--certdir", certdir, "--port",
                str(port), "--log", log]
        if http_port is not None:
            argv += ["--http-port", str(http_port)]
        for path, ms in (delays or {}).items():
            argv += ["--delay", "%s=%d" % (path, ms)]
        if home is not None:
            argv += ["--home", home]
        proc = self.spawn(argv, "portal")

        def ready():
            if proc.poll() is not None:
                raise ProcessExited("portal exited with status %s: %s"
                               % (proc.returncode,
                                  _read(self.path("portal.stderr"))[-2000:]))
            return "ready\n" in _read(self.path("portal.stdout"))
        wait_until(ready, timeout=timeout, what="portal to print ready")
        return Portal(proc, log, certdir, port, http_port)

    def app_env(self, extra=None):
        """Environment for a program under test: the session's display and a
        fresh HOME and XDG directories (so a fresh profile)."""
        self._counter += 1
        root = self.path("profile-%d" % self._counter)
        env = self.x_env() if self.wayland is None else self.wayland_env()
        dirs = {"HOME": "home", "XDG_CONFIG_HOME": "config",
                "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache",
                "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "runtime"}
        for var, sub in dirs.items():
            p = os.path.join(root, sub)
            os.makedirs(p, mode=0o700)
            env[var] = p
        for var in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                    "SESSION_MANAGER", "DESKTOP_SESSION"):
            env.pop(var, None)
        if self.wayland is not None:
            # The engine's sandbox lets its processes reach the compositor's
            # socket in the runtime folder.
            env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"] = self.wayland
        env.update({
            "GDK_BACKEND": "x11" if self.wayland is None else "wayland",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # No session bus here: point at a socket that does not exist so
            # that GLib fails at once instead of autolaunching a bus daemon.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(
                root, "runtime", "no-bus"),
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        })
        if extra:
            env.update(extra)
        return env

    def launch(self, argv, env=None, cwd=None, name=None):
        """Start a program with app_env() (plus env) and return an App."""
        self._counter += 1
        name = name or "app-%d" % self._counter
        proc = self.spawn(list(argv), name, env=self.app_env(env), cwd=cwd)
        return App(self, proc, name)

    def close(self):
        if self._closed:
            return
        self._closed = True
        for proc in reversed(self._procs):
            stop_process(proc)
        if self in _live_sessions:
            _live_sessions.remove(self)
        if self.keep:
            print("harness: kept %s" % self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------------- runner

def run_tests(module_name="__main__", verbosity=2):
    """Run a module's unittest tests and print "N passed, M failed" (with
    ", K skipped" when some were) as the last line. Returns the exit code:
    0 only if tests ran and none failed."""
    import unittest
    module = sys.modules[module_name]
    # Names on the command line (Class or Class.test_case) pick the tests.
    names = [a for a in sys.argv[1:] if not a.startswith("-")]
    suite = unittest.defaultTestLoader.loadTestsFromNames(names, module) if names \
        else unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=verbosity,
                                     stream=sys.stdout).run(suite)
    def ids(entries):
        # Failing subtests are reported one by one; count each test once.
        return {getattr(t, "test_case", t).id() for t in entries}
    failed_ids = ids(t for t, _ in result.failures + result.errors) \
        | ids(result.unexpectedSuccesses)
    skipped_ids = ids(t for t, _ in result.skipped) - failed_ids
    failed, skipped = len(failed_ids), len(skipped_ids)
    passed = result.testsRun - failed - skipped
    line = "%d passed, %d failed" % (passed, failed)
    if skipped:
        line += ", %d skipped" % skipped
    sys.stdout.flush()
    print(line, flush=True)
    return 0 if failed == 0 and result.testsRun > 0 else 1
