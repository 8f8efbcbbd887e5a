#!/usr/bin/env python3
"""Smoothness of scrolling a heavy page, in the browser and in bare-webview.

Both programs start on the portal's /heavy (its home address answers with
it): a long page of sections with pictures drawn by CSS gradients, text and
tables, a sticky header and a fixed progress bar. Once it is in and settled,
the window gets the keyboard focus, the pointer goes to the middle of the
page and the X server receives mouse wheel clicks at a fixed rate, as from a
person's mouse. The page times its animation frames from the first scroll
until it reaches the bottom, and reports: the frames, the median and 95th
percentile frame interval, the frames longer than 1.5 refresh intervals, and
the time from the first scroll to the bottom. Each figure is the median over
the rounds, which alternate the order of the programs; each program keeps its
profile, warmed by one untimed start. A benchmark: it prints, it never fails
on a figure.

    /usr/bin/python3 tests/bench/scroll.py [ROUNDS]     (root: it uses the test portal)

SELVARA_BROWSER, BARE_WEBVIEW, X_EVENTS and SELVARA_COMPARE as for soak.py.
"""

import re
import time
from urllib.parse import parse_qs, urlsplit

import soak  # makes the test network namespace first
from soak import harness, svb

# One wheel click every WHEEL_MS: a brisk, steady turn of a mouse wheel.
WHEEL_MS = 40
# Far more clicks than the page needs; the wheel stops once the bottom is reached.
MAX_CLICKS = 5000
REPORT = re.compile(r"^/heavy/report\?")
FIGURES = (("frames", "f", "%.0f"), ("p50 frame (ms)", "p50", "%.1f"), ("p95 frame (ms)", "p95", "%.1f"),
           ("long frames", "long", "%.0f"), ("scroll time (ms)", "ms", "%.0f"),
           ("refresh (ms)", "refresh", "%.1f"), ("scroll events", "scrolls", "%.0f"))


def wait_title(program, watcher, window, proc, accept):
    for _, title in program.titles(watcher, window, proc):
        if accept(title):
            return title


def scroll(program, watcher, portal):
    """One run: the page's figures as {name: float}."""
    session = program.session
    proc, window = program.start(watcher)
    try:
        wait_title(program, watcher, window, proc, lambda t: t == "Heavy")
        # Settled, and the page has timed its frames at rest.
        time.sleep(svb.SETTLE)
        win = harness.Window(session, int(window, 16))
        win.focus()
        focused = harness.run_tool(["xdotool", "getwindowfocus"], env=session.x_env()).strip()
        if int(focused) != win.id:
            raise harness.E2EError("%s: the focus is on %s, not on its window %s" % (program.name, focused, window))
        geometry = win.geometry()
        win.move_pointer(geometry.width // 2, geometry.height // 2)
        since = portal.mark()
        wheel = session.spawn(["xdotool", "click", "--repeat", str(MAX_CLICKS), "--delay", str(WHEEL_MS), "5"],
                              "wheel-%s-%d" % (program.name, program.runs), env=session.x_env())
        try:
            wait_title(program, watcher, window, proc, lambda t: t.startswith("Scrolled"))
        finally:
            harness.stop_process(wheel)
        # The caption shows only the start of the title: the figures come whole in the page's beacon.
        report = portal.wait_for_request(harness.SELVARA, REPORT, since=since, timeout=20)
        query = parse_qs(urlsplit(report["path"]).query)
        try:
            return {key: float(query[key][0]) for _, key, _ in FIGURES}
        except (KeyError, ValueError):
            raise harness.E2EError("%s: unreadable report %r" % (program.name, report["path"]))
    finally:
        program.close(proc, window)


def warm(program, watcher):
    proc, window = program.start(watcher)
    try:
        wait_title(program, watcher, window, proc, lambda t: t == "Heavy")
    finally:
        program.close(proc, window)


def main():
    rounds = soak.rounds_arg(3)
    soak.check_builds()
    load_before = svb.load()
    with harness.Session() as s:
        svb.start_display(s)
        portal = s.start_portal(home="/heavy")
        watcher = svb.Watcher(s)
        try:
            everyone, others = soak.programs(s)
            results = {p.name: [] for p in everyone}
            for p in everyone:
                soak.attempt(warm, p, watcher)
            for i in range(rounds):
                for p in (everyone if i % 2 == 0 else everyone[::-1]):
                    results[p.name].append(soak.attempt(scroll, p, watcher, portal))
        finally:
            watcher.close()
    load_after = svb.load()

    print("%s; %d warm rounds each, alternating; load average before %s, after %s"
          % (svb.machine(), rounds, load_before, load_after))
    for i, path in enumerate(others):
        print("other-%d: %s" % (i + 1, path))
    print("one wheel click every %d ms" % WHEEL_MS)
    names = [p.name for p in everyone]
    print("%-18s" % "median [min-max]" + "".join("%24s" % n for n in names))
    for label, key, fmt in FIGURES:
        print("%-18s" % label + "".join("%24s" % soak.cell([r[key] for r in results[n]], fmt) for n in names))
    print("(frames and their intervals from the page's animation frames between its first scroll and the"
          " bottom; long: over 1.5 times the refresh interval timed at rest)")


if __name__ == "__main__":
    main()
