#!/usr/bin/env python3
"""Start-up side by side: the browser against the engine on its own.

Runs the browser and bare-webview (one WebKitGTK view in a window, built with
the tests) in one go, in alternating order, against the same page of the local
HTTPS portal, each with its own profile kept warm from run to run (one untimed
run each first). For each it reports the median time from launch to its
window being mapped and to the page's title in its caption, both taken from
the X server's notices as they arrive (x-events), and the PSS of its whole
process tree once the page is in; then the ratios. A benchmark: it prints,
it never fails on a figure.

    /usr/bin/python3 tests/bench/startup_vs_bare.py [ROUNDS]     (root: it uses the test portal)

SELVARA_BROWSER, BARE_WEBVIEW and X_EVENTS name other builds of the three
programs (default: build/default/bin). SELVARA_COMPARE, a list of other
builds of the browser separated by ':', adds them to the same rounds, so that
a change is measured against what it changes under the same load.
"""

import os
import platform
import queue
import random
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
        except OSError:
            pass  # ended meanwhile
    return total


class Contender:
    def __init__(self, session, name, argv, title):
        self.session, self.name, self.argv, self.title = session, name, argv, title
        self.env = session.app_env()  # made once: the profile stays warm
        self.mapped, self.titled, self.pss = [], [], []
        self.runs = 0

    def run(self, watcher, record=True):
        self.runs += 1
        watcher.drain()
        t0 = time.monotonic_ns()
        proc = self.session.spawn(["nice", "-n", str(NICE)] + self.argv, "%s-%d" % (self.name, self.runs),
                                  env=self.env)
        try:
            window, mapped, titled = None, None, None
            seen = []
            deadline = time.monotonic() + TIMEOUT
            while titled is None:
                ev = watcher.next(deadline)
                if ev == "timeout":
                    raise harness.E2EError("%s: no %s within %.0f s (seen: %s; stderr: %s)" % (
                        self.name, "window" if window is None else "title %r" % self.title, TIMEOUT,
                        seen, self.session.path("%s-%d.stderr" % (self.name, self.runs))))
                kind, when = ev[1], int(ev[0])
                if kind == "map" and window is None and int(ev[3]) in (proc.pid, 0):
                    window, mapped = ev[2], when
                elif kind == "title" and ev[2] == window:
                    seen.append(bytes.fromhex(ev[3] if len(ev) > 3 else "").decode("utf-8", "replace"))
                    if seen[-1] == self.title:
                        titled = when
            time.sleep(SETTLE)
            pss = pss_kib([proc.pid] + harness.descendants(proc.pid))
            if proc.poll() is not None:
                raise harness.E2EError("%s exited with status %s once its page was in; see %s" % (
                    self.name, proc.returncode, self.session.path("%s-%d.stderr" % (self.name, self.runs))))
            if record:
                self.mapped.append((mapped - t0) / 1e6)
                self.titled.append((titled - t0) / 1e6)
                self.pss.append(pss / 1024)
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


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    if rounds < 1:
        sys.exit("ROUNDS must be at least 1")
    others = [p for p in os.environ.get("SELVARA_COMPARE", "").split(":") if p]
    for path in [BROWSER, BARE, X_EVENTS] + others:
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build first (cmake --build --preset default)" % path)
    load_before = load()
    with harness.Session() as s:
        start_display(s)
        s.start_portal()
        watcher = Watcher(s)
        try:
            bare = Contender(s, "bare-webview", [BARE, harness.HOME_URL], PAGE_TITLE)
            programs = [Contender(s, "selvara-browser", [BROWSER], caption(PAGE_TITLE))]
            programs += [Contender(s, "other-%d" % (i + 1), [p], caption(PAGE_TITLE))
                         for i, p in enumerate(others)]
            everyone = programs + [bare]
            for c in everyone:
                run(c, watcher, record=False)
            for i in range(rounds):
                for c in (everyone if i % 2 == 0 else everyone[::-1]):
                    run(c, watcher)
        finally:
            watcher.close()
    load_after = load()

    med = statistics.median
    print("%s; %d warm rounds each, alternating; load average before %s, after %s"
          % (machine(), rounds, load_before, load_after))
    for i, path in enumerate(others):
        print("other-%d: %s" % (i + 1, path))
    print("%-20s" % "median [min-max]" + "".join("%20s %7s" % (c.name, "ratio") for c in programs)
          + "%20s" % bare.name)
    for label, attr in (("window mapped (ms)", "mapped"), ("first title (ms)", "titled")):
        b = getattr(bare, attr)
        line = "%-20s" % label
        for c in programs:
            a = getattr(c, attr)
            line += "%6.0f [%4.0f-%4.0f] %7.2f" % (med(a), min(a), max(a), med(a) / med(b))
        print(line + "%6.0f [%4.0f-%4.0f]" % (med(b), min(b), max(b)))
    # Each round ran everyone within seconds of each other: the ratio taken
    # round by round leaves out most of what the machine's load does to them.
    line = "%-20s" % "title, per round"
    for c in programs:
        line += "%25s %7.2f" % ("", med([a / b for a, b in zip(c.titled, bare.titled)]))
    print(line)
    b = bare.pss
    line = "%-20s" % "PSS after load (MB)"
    for c in programs:
        a = c.pss
        line += "%6.1f [%4.0f-%4.0f] %+7.1f" % (med(a), min(a), max(a), med(a) - med(b))
    print(line + "%6.1f [%4.0f-%4.0f]" % (med(b), min(b), max(b)))
    print("(ratio: to bare-webview's median; per round: the median of the rounds' own ratios;"
          " for PSS, the difference in MB)")


if __name__ == "__main__":
    main()
