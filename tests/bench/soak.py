#!/usr/bin/env python3
"""Memory after real use: 200 page loads in the browser and in bare-webview.

Both programs start on the same page, the portal's /soak (its home address
answers with it), whose script goes on by itself to the next page of the chain
once it is loaded: a real navigation each time, with history, the same for
both and with no input. When the caption shows the first page and pages 50,
100 and 200 (where the chain holds for a while), the PSS of the program's
whole process tree is taken once the processes have settled. Rounds
alternate the order of the programs; each keeps its profile from run to run,
warmed by one untimed start first. A benchmark: it prints, it never fails on
a figure.

    /usr/bin/python3 tests/bench/soak.py [ROUNDS]     (root: it uses the test portal)

SELVARA_BROWSER, BARE_WEBVIEW and X_EVENTS name other builds of the three
programs (default: build/default/bin). SELVARA_COMPARE, a list of other
builds of the browser separated by ':', adds them to the same rounds.
"""

import os
import statistics
import subprocess
import sys
import time

import startup_vs_bare as svb  # makes the test network namespace first

import harness  # noqa: E402  (startup_vs_bare puts tests/e2e on the path)
import portal  # noqa: E402
from browser import BROWSER, ROOT, SUFFIX  # noqa: E402

# With no progress for this long, a run has stalled.
STALL = 60.0


class Program:
    """One program under test, with a profile kept from run to run."""

    def __init__(self, session, name, argv, captioned):
        self.session, self.name, self.argv, self.captioned = session, name, argv, captioned
        self.env = session.app_env()  # made once: the profile stays warm
        self.runs = 0

    def start(self, watcher):
        """Launch it; returns (process, its window's id in hex) once mapped."""
        self.runs += 1
        watcher.drain()
        proc = self.session.spawn(["nice", "-n", str(svb.NICE)] + self.argv,
                                  "%s-%d" % (self.name, self.runs), env=self.env)
        deadline = time.monotonic() + svb.TIMEOUT
        while True:
            ev = watcher.next(deadline)
            if ev == "timeout":
                harness.stop_process(proc)
                raise harness.E2EError("%s: no window within %.0f s; see %s" % (self.name, svb.TIMEOUT, self.log()))
            if ev[1] == "map" and int(ev[3]) in (proc.pid, 0):
                return proc, ev[2]

    def log(self):
        return self.session.path("%s-%d.stderr" % (self.name, self.runs))

    def titles(self, watcher, window, proc, stall=STALL):
        """Yield (ns, page title) as the window's caption changes, the page
        title taken back out of the browser's caption (whole up to its first
        18 characters); raises when nothing changes for `stall` seconds or
        the program exits."""
        while True:
            ev = watcher.next(time.monotonic() + stall)
            if ev == "timeout":
                raise harness.E2EError("%s: no new title within %.0f s; see %s" % (self.name, stall, self.log()))
            if proc.poll() is not None:
                raise harness.E2EError("%s exited with status %s; see %s" % (self.name, proc.returncode, self.log()))
            if ev[1] == "title" and ev[2] == window:
                text = bytes.fromhex(ev[3] if len(ev) > 3 else "").decode("utf-8", "replace")
                if self.captioned and text.endswith(SUFFIX):
                    text = text[:-len(SUFFIX)]
                yield int(ev[0]), text

    def tree_pss_mb(self, proc):
        return svb.pss_kib([proc.pid] + harness.descendants(proc.pid)) / 1024

    def close(self, proc, window):
        # As a user closes it, so that the profile is left as it would be.
        try:
            harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(ROOT, "scripts", "x11-close.py"), str(int(window, 16))],
                             env=self.session.x_env(), check=False)
            proc.wait(timeout=10)
        except (harness.E2EError, subprocess.TimeoutExpired):
            pass
        finally:
            harness.stop_process(proc)


def programs(session):
    """The browser, the builds of SELVARA_COMPARE and bare-webview (last),
    each as a Program, and the list of those builds. Every one starts on the
    home address: the caller's portal answers it with the first page."""
    others = [p for p in os.environ.get("SELVARA_COMPARE", "").split(":") if p]
    out = [Program(session, "selvara-browser", [BROWSER], True)]
    out += [Program(session, "other-%d" % (i + 1), [p], True) for i, p in enumerate(others)]
    out.append(Program(session, "bare-webview", [svb.BARE, harness.HOME_URL], False))
    return out, others


def check_builds():
    others = [p for p in os.environ.get("SELVARA_COMPARE", "").split(":") if p]
    for path in [BROWSER, svb.BARE, svb.X_EVENTS] + others:
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build first (cmake --build --preset default)" % path)


def attempt(fn, *args, retries=3):
    """A run that fails is said and made again, a few times at most: on a
    machine shared with other test runs, a display can be taken from under a run."""
    for i in range(retries + 1):
        try:
            return fn(*args)
        except harness.E2EError as e:
            if i == retries:
                raise
            print("run failed, made again: %s" % e, file=sys.stderr, flush=True)


def rounds_arg(default):
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else default
    if rounds < 1:
        sys.exit("ROUNDS must be at least 1")
    return rounds


def cell(values, fmt):
    m = statistics.median(values)
    return (fmt + " [" + fmt + "-" + fmt + "]") % (m, min(values), max(values))


MARKS = portal.SOAK_MARKS
MARK_NAMES = {1: "first page"}


def soak(program, watcher):
    """One run: {mark: PSS in MB} and the seconds from the first page to the last."""
    proc, window = program.start(watcher)
    try:
        pss, first = {}, None
        for ns, title in program.titles(watcher, window, proc):
            words = title.split()
            mark = int(words[1]) if len(words) == 2 and words[0] == "Soak" and words[1].isdigit() else None
            if mark not in MARKS or mark in pss:
                continue
            if mark == MARKS[0]:
                first = ns
            elif first is None:
                raise harness.E2EError("%s: %r before the first page" % (program.name, title))
            # The chain holds here for longer than this: nothing else loads meanwhile.
            time.sleep(svb.SETTLE)
            pss[mark] = program.tree_pss_mb(proc)
            if mark == MARKS[-1]:
                return pss, (ns - first) / 1e9
    finally:
        program.close(proc, window)


def warm(program, watcher):
    proc, window = program.start(watcher)
    try:
        for _, title in program.titles(watcher, window, proc):
            if title == "Soak %d" % MARKS[0]:
                return
    finally:
        program.close(proc, window)


def main():
    rounds = rounds_arg(3)
    check_builds()
    load_before = svb.load()
    with harness.Session() as s:
        svb.start_display(s)
        s.start_portal(home="/soak")
        watcher = svb.Watcher(s)
        try:
            everyone, others = programs(s)
            results = {p.name: [] for p in everyone}
            for p in everyone:
                attempt(warm, p, watcher)
            for i in range(rounds):
                for p in (everyone if i % 2 == 0 else everyone[::-1]):
                    results[p.name].append(attempt(soak, p, watcher))
        finally:
            watcher.close()
    load_after = svb.load()

    med = statistics.median
    print("%s; %d warm rounds each, alternating; load average before %s, after %s"
          % (svb.machine(), rounds, load_before, load_after))
    for i, path in enumerate(others):
        print("other-%d: %s" % (i + 1, path))
    bare = results["bare-webview"]
    tested = [p.name for p in everyone[:-1]]
    print("%-18s" % "PSS (MB)" + "".join("%26s %7s" % (n, "diff") for n in tested) + "%26s" % "bare-webview")

    def row(label, pick, fmt, diff):
        b = [pick(r) for r in bare]
        line = "%-18s" % label
        for n in tested:
            a = [pick(r) for r in results[n]]
            line += "%26s %+7.1f" % (cell(a, fmt), diff(med(a), med(b)))
        print(line + "%26s" % cell(b, fmt))
    for m in MARKS:
        row(MARK_NAMES.get(m, "%d loads" % m), lambda r, m=m: r[0][m], "%.1f", lambda a, b: a - b)
    row("pages 1-%d (s)" % MARKS[-1], lambda r: r[1], "%.1f", lambda a, b: a - b)
    print("(median [min-max] over the rounds; diff: median minus bare-webview's median; the time"
          " includes the chain's holds of %.0f s at pages %s)"
          % (portal.SOAK_HOLD_MS / 1000, ", ".join(str(m) for m in MARKS[:-1])))


if __name__ == "__main__":
    main()
