#!/usr/bin/env python3
"""Start-up benchmark: from launching the browser to its window on screen,
and to the portal's home page shown in it (caption set), over several runs
with a fresh profile each time. Prints the median and the spread.

    /usr/bin/python3 tests/bench/startup.py [RUNS]     (root: it uses the test portal)
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BROWSER, caption  # noqa: E402


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    shown, loaded = [], []
    with harness.Session() as s:
        s.start_xvfb()
        s.start_portal()
        for _ in range(runs):
            t0 = time.monotonic()
            app = s.launch([BROWSER], name="browser")
            win = app.window(timeout=30)
            t1 = time.monotonic()
            win.wait_title(caption("Selvara home"), timeout=30)
            t2 = time.monotonic()
            shown.append((t1 - t0) * 1000)
            loaded.append((t2 - t0) * 1000)
            app.stop()
    for name, values in (("window shown", shown), ("home page shown", loaded)):
        print("%-16s median %6.0f ms   min %6.0f   max %6.0f   (%d runs)"
              % (name, statistics.median(values), min(values), max(values), len(values)))


if __name__ == "__main__":
    main()
