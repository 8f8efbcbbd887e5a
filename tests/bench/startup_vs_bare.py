#!/usr/bin/env python3
"""Start-up side by side: the browser against the engine on its own.

Runs the browser and bare-webview (one WebKitGTK view in a window, built with
the tests) in one go, in alternating order, against the same page of the local
HTTPS portal, each with its own profile kept warm from run to run (one untimed
run each first). For each it reports the median time from launch to its
window being mapped and to the page's title in its caption, both taken from
the X server's notices as they arrive (x-events), and the PSS of its whole
process tree once the page is in, with where that memory is: by process and
by kind of mapping; then the ratios. A benchmark: it prints, it never fails
on a figure.

    /usr/bin/python3 tests/bench/startup_vs_bare.py [ROUNDS] [--desktop | --both]   (root: it uses the test portal)

Two harnesses:
  plain     (the default) no session bus (the variable points nowhere), the
            accessibility bridge off (NO_AT_BRIDGE=1) and GTK's own simple
            input method.
  desktop   (--desktop) what a desktop session has running before a program
            starts (desktop.py): a session bus of its own, the accessibility
            bus that at-spi-bus-launcher starts on it, and the IBus daemon
            with GTK_IM_MODULE=ibus. Every run checks that the program really
            loaded IBus's module and connected to the daemon, registered on
            the accessibility bus, and has the engine's D-Bus proxy among its
            processes carrying the page process's link to that bus; the
            benchmark stops with an error if not.
With --both, each round runs every program under both harnesses, and one
table shows the two harnesses' rows together.

SELVARA_BROWSER, BARE_WEBVIEW and X_EVENTS name other builds of the three
programs (default: build/default/bin). SELVARA_COMPARE, a list of other
builds of the browser separated by ':', adds them to the same rounds, so that
a change is measured against what it changes under the same load.
"""

import os
import platform
import queue
import random
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BROWSER, ROOT, caption  # noqa: E402
from desktop import Desktop, NotADesktop  # noqa: E402

BIN = os.path.join(ROOT, "build", "default", "bin")
BARE = os.environ.get("BARE_WEBVIEW") or os.path.join(BIN, "bare-webview")
X_EVENTS = os.environ.get("X_EVENTS") or os.path.join(BIN, "x-events")
PAGE_TITLE = "Selvara home"
TIMEOUT = 20.0
# Both run (with their page processes) ahead of other work on the machine, so
# that a build next door disturbs the rounds less; root may raise priority.
NICE = int(os.environ.get("BENCH_NICE", "-10"))
# What "after load" means for memory: the page is in and the processes have settled.
SETTLE = 1.5


def start_display(session, width=1920, height=1080):
    """Xvfb on a display number whose lock and socket are both free: the
    sandboxed page processes reach the display through its socket file, and
    a socket left in /tmp by another test run on this machine would take
    them elsewhere."""
    for n in random.sample(range(200, 900), 700):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        proc = session.spawn(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % (width, height),
                              "-nolisten", "tcp", "-noreset"], "xvfb-%d" % n)
        session.display = ":%d" % n
        try:
            harness.wait_until(lambda: proc.poll() is None and subprocess.run(
                ["xdpyinfo"], env=session.x_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                timeout=harness.TOOL_TIMEOUT).returncode == 0, timeout=10, what="Xvfb on :%d" % n)
            return
        except AssertionError:
            harness.stop_process(proc)
            session.display = None
    raise harness.E2EError("no free X display")


class Watcher:
    """x-events on the session's display; its lines arrive on a queue."""

    def __init__(self, session):
        self.proc = subprocess.Popen([X_EVENTS], env=session.x_env(), stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self.next(time.monotonic() + 10) != ("ready",):
            raise harness.E2EError("x-events did not start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.split())
        self.lines.put(None)

    def next(self, deadline):
        try:
            item = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return "timeout"
        if item is None:
            raise harness.E2EError("x-events ended")
        return tuple(item)

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def close(self):
        harness.stop_process(self.proc)


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return total


# Where the PSS is, by process and by kind of mapping: the columns of the
# breakdown tables, in order.
PROCESS_KINDS = ("UI", "web", "network", "proxy", "bwrap/other")
MAPPING_KINDS = ("engine libs", "other libs", "heap", "other anon", "other")
_PROCESS_OF = {"WebKitWebProcess": "web", "WebKitNetworkProcess": "network", "xdg-dbus-proxy": "proxy"}
_ENGINE_LIB = re.compile(r"/(libwebkit2?gtk|libjavascriptcoregtk)[^/]*$")
_ENGINE_FOLDER = re.compile(r"/webkit2?gtk-[0-9.]+/")
_SHARED_LIB = re.compile(r"\.so(\.[0-9]+)*( \(deleted\))?$")
_MAPPING = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")


def program_name(pid):
    """The name the process was started as (a sandboxed process's command
    name is cut to 15 bytes); None if it has ended."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv0 = f.read().split(b"\0", 1)[0].decode("utf-8", "replace")
    except (FileNotFoundError, ProcessLookupError):
        return None
    return os.path.basename(argv0) or harness.proc_name(pid)


def mapping_kind(path):
    if path == "[heap]":
        return "heap"
    if path == "" or path.startswith("[anon:"):
        return "other anon"
    if path.startswith("/") and (_ENGINE_LIB.search(path) or _ENGINE_FOLDER.search(path)):
        return "engine libs"
    if path.startswith("/") and not path.startswith(("/memfd:", "/dev/")) and _SHARED_LIB.search(path):
        return "other libs"
    return "other"  # stacks, [vdso], fonts, caches, memfd, shared memory, executables, locale


def pss_breakdown(ui, pids):
    """The PSS (KiB) of the processes pids, the program's own being ui, from
    one reading of each one's smaps: (by_process, by_mapping, names), the
    first two dicts keyed by PROCESS_KINDS and MAPPING_KINDS with equal
    sums, names {pid: name} of those still running. Reading another user's
    smaps, as the sandbox's are, takes root: a refusal is an error, not a
    zero."""
    by_process = dict.fromkeys(PROCESS_KINDS, 0)
    by_mapping = dict.fromkeys(MAPPING_KINDS, 0)
    names = {}
    for pid in pids:
        name = program_name(pid)
        if name is None:
            continue
        kind = "UI" if pid == ui else _PROCESS_OF.get(name, "bwrap/other")
        current = "other"
        try:
            with open("/proc/%d/smaps" % pid) as f:
                for line in f:
                    if _MAPPING.match(line):
                        fields = line.rstrip("\n").split(None, 5)
                        current = mapping_kind(fields[5] if len(fields) > 5 else "")
                    elif line.startswith("Pss:"):
                        kib = int(line.split()[1])
                        by_process[kind] += kib
                        by_mapping[current] += kib
        except (FileNotFoundError, ProcessLookupError):
            continue  # ended meanwhile
        names[pid] = name
    return by_process, by_mapping, names


class Contender:
    """One program under one harness: plain when desktop is None, else on
    that Desktop."""

    def __init__(self, session, name, argv, title, desktop=None):
        self.session, self.name, self.argv, self.title = session, name, argv, title
        self.desktop = desktop
        self.harness = "plain" if desktop is None else "desktop"
        # Made once: the profile stays warm.
        env = session.app_env()
        if desktop is None:
            # No input method: GTK would otherwise pick IBus's module, where
            # it is installed, for any locale, with no daemon to talk to.
            env["GTK_IM_MODULE"] = "gtk-im-context-simple"
        else:
            env = desktop.env(env)
        self.env = env
        self.mapped, self.titled, self.pss = [], [], []
        self.by_process, self.by_mapping = [], []
        self.runs = 0

    def log(self):
        return "%s-%s-%d" % (self.name, self.harness, self.runs)

    def run(self, watcher, record=True):
        self.runs += 1
        watcher.drain()
        t0 = time.monotonic_ns()
        proc = self.session.spawn(["nice", "-n", str(NICE)] + self.argv, self.log(), env=self.env)
        try:
            window, mapped, titled = None, None, None
            seen = []
            deadline = time.monotonic() + TIMEOUT
            while titled is None:
                ev = watcher.next(deadline)
                if ev == "timeout":
                    raise harness.E2EError("%s: no %s within %.0f s (seen: %s; stderr: %s)" % (
                        self.name, "window" if window is None else "title %r" % self.title, TIMEOUT,
                        seen, self.session.path(self.log() + ".stderr")))
                kind, when = ev[1], int(ev[0])
                if kind == "map" and window is None and int(ev[3]) in (proc.pid, 0):
                    window, mapped = ev[2], when
                elif kind == "title" and ev[2] == window:
                    seen.append(bytes.fromhex(ev[3] if len(ev) > 3 else "").decode("utf-8", "replace"))
                    if seen[-1] == self.title:
                        titled = when
            time.sleep(SETTLE)
            by_process, by_mapping, names = pss_breakdown(proc.pid, [proc.pid] + harness.descendants(proc.pid))
            if proc.poll() is not None:
                raise harness.E2EError("%s exited with status %s once its page was in; see %s" % (
                    self.name, proc.returncode, self.session.path(self.log() + ".stderr")))
            if self.desktop is not None:
                # After the memory is read: a check must not change the figures.
                try:
                    self.desktop.check(proc.pid, names)
                except NotADesktop as e:
                    raise NotADesktop("%s on the desktop harness: %s (see %s)" % (
                        self.name, e, self.session.path(self.log() + ".stderr")))
            if record:
                self.mapped.append((mapped - t0) / 1e6)
                self.titled.append((titled - t0) / 1e6)
                self.pss.append(sum(by_process.values()) / 1024)
                self.by_process.append({k: v / 1024 for k, v in by_process.items()})
                self.by_mapping.append({k: v / 1024 for k, v in by_mapping.items()})
            self.close(proc, int(window, 16))
        finally:
            harness.stop_process(proc)

    def close(self, proc, window):
        # As a user closes it, so that each profile is left as it would be.
        harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(ROOT, "scripts", "x11-close.py"), str(window)],
                         env=self.session.x_env(), check=False)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


# A run that fails is said and made again, a few times at most: on a machine
# shared with other test runs, a display can be taken from under a run.
RETRIES = 3


def run(contender, watcher, record=True):
    for attempt in range(RETRIES + 1):
        try:
            return contender.run(watcher, record)
        except harness.E2EError as e:
            if attempt == RETRIES:
                raise
            print("run failed, made again: %s" % e, file=sys.stderr, flush=True)


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout.strip() or "?"
    return "%s, %d cores, Linux %s, WebKitGTK %s" % (model, os.cpu_count(), platform.release(), webkit)


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def arguments(argv):
    """(rounds, harnesses) from the command line."""
    rounds, harnesses = 5, ("plain",)
    for a in argv:
        if a == "--desktop":
            harnesses = ("desktop",)
        elif a == "--both":
            harnesses = ("plain", "desktop")
        elif a.isdigit():
            rounds = int(a)
        else:
            sys.exit("usage: startup_vs_bare.py [ROUNDS] [--desktop | --both]")
    if rounds < 1:
        sys.exit("ROUNDS must be at least 1")
    return rounds, harnesses


def spread(values, fmt):
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values), min(values), max(values))


def report(rounds, harnesses, programs, bares, others, load_before, load_after):
    """programs: {harness: [Contender]} (the browser and SELVARA_COMPARE's),
    bares: {harness: Contender}."""
    med = statistics.median
    print("%s; %d warm rounds each, alternating; harness %s; load average before %s, after %s"
          % (machine(), rounds, " and ".join(harnesses), load_before, load_after))
    for i, path in enumerate(others):
        print("other-%d: %s" % (i + 1, path))
    first = programs[harnesses[0]]
    label = 30
    print("%-*s" % (label, "median [min-max]") + "".join("%20s %7s" % (c.name, "ratio") for c in first)
          + "%20s" % bares[harnesses[0]].name)
    rows = (("window mapped (ms)", "mapped", "%4.0f"), ("first title (ms)", "titled", "%4.0f"))
    for title, attr, fmt in rows:
        for h in harnesses:
            b = getattr(bares[h], attr)
            line = "%-*s" % (label, "%s, %s" % (title, h))
            for c in programs[h]:
                a = getattr(c, attr)
                line += "%20s %7.2f" % (spread(a, fmt), med(a) / med(b))
            print(line + "%20s" % spread(b, fmt))
    # Each round ran everyone within seconds of each other: the ratio taken
    # round by round leaves out most of what the machine's load does to them.
    for h in harnesses:
        line = "%-*s" % (label, "title, per round, %s" % h)
        for c in programs[h]:
            line += "%20s %7.2f" % ("", med([a / b for a, b in zip(c.titled, bares[h].titled)]))
        print(line)
    # How soon the window is on screen, against the program's own wait for its page.
    for h in harnesses:
        line = "%-*s" % (label, "window / title, %s" % h)
        for c in programs[h] + [bares[h]]:
            line += "%20.2f%s" % (med([m / t for m, t in zip(c.mapped, c.titled)]),
                                  " " * 8 if c is not bares[h] else "")
        print(line)
    if len(harnesses) == 2:
        line = "%-*s" % (label, "title, desktop / plain, per round")
        for c, p in zip(programs["desktop"] + [bares["desktop"]], programs["plain"] + [bares["plain"]]):
            line += "%20.2f%s" % (med([d / q for d, q in zip(c.titled, p.titled)]),
                                  " " * 8 if c is not bares["desktop"] else "")
        print(line)
    for h in harnesses:
        b = bares[h].pss
        line = "%-*s" % (label, "PSS after load (MB), %s" % h)
        for c in programs[h]:
            line += "%20s %+7.1f" % (spread(c.pss, "%5.1f"), med(c.pss) - med(b))
        print(line + "%20s" % spread(b, "%5.1f"))
    print("(ratio: to bare-webview's median on the same harness; per round: the median of the rounds' own"
          " ratios; for PSS, the difference in MB; window / title: the window's time as a share of the"
          " program's own first title, median over rounds)")
    for title, attr, kinds in (("PSS by process (MB)", "by_process", PROCESS_KINDS),
                               ("PSS by mapping (MB)", "by_mapping", MAPPING_KINDS)):
        print()
        print("%-*s" % (label, title) + "".join("%13s" % k for k in kinds) + "%13s" % "total")
        for h in harnesses:
            for c in programs[h] + [bares[h]]:
                cells = [med([r[k] for r in getattr(c, attr)]) for k in kinds]
                print("%-*s" % (label, "%s, %s" % (c.name, h)) + "".join("%13.1f" % v for v in cells)
                      + "%13.1f" % med(c.pss))
    print("(each cell the median over rounds, so a row's cells need not add up to its total exactly;"
          " engine libs: libwebkit2gtk, libjavascriptcoregtk and the engine's folder; other anon: anonymous"
          " memory outside the heap; other: stacks, fonts, caches, memfd, executables)")


def main():
    rounds, harnesses = arguments(sys.argv[1:])
    others = [p for p in os.environ.get("SELVARA_COMPARE", "").split(":") if p]
    for path in [BROWSER, BARE, X_EVENTS] + others:
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build first (cmake --build --preset default)" % path)
    load_before = load()
    desktop = None
    with harness.Session() as s:
        start_display(s)
        s.start_portal()
        watcher = Watcher(s)
        try:
            if "desktop" in harnesses:
                desktop = Desktop(s)
            programs, bares = {}, {}
            everyone = []
            for h in harnesses:
                d = desktop if h == "desktop" else None
                bares[h] = Contender(s, "bare-webview", [BARE, harness.HOME_URL], PAGE_TITLE, desktop=d)
                programs[h] = [Contender(s, "selvara-browser", [BROWSER], caption(PAGE_TITLE), desktop=d)]
                programs[h] += [Contender(s, "other-%d" % (i + 1), [p], caption(PAGE_TITLE), desktop=d)
                                for i, p in enumerate(others)]
                everyone += programs[h] + [bares[h]]
            for c in everyone:
                run(c, watcher, record=False)
            for i in range(rounds):
                for c in (everyone if i % 2 == 0 else everyone[::-1]):
                    run(c, watcher)
        except NotADesktop as e:
            sys.exit("the desktop harness is not what it claims: %s" % e)
        finally:
            watcher.close()
            if desktop is not None:
                desktop.close()
    report(rounds, harnesses, programs, bares, others, load_before, load())


if __name__ == "__main__":
    main()
