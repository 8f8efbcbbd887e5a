#!/usr/bin/env python3
"""Runs the real browser against the local Selvara portal used by the tests,
so that its fixed addresses show real pages on a machine without network.

The browser itself is unchanged: it runs in a private network namespace in
which the portal's hosts resolve to loopback and its test authority is
trusted. Needs root (for the namespace). With a display the window stays
until you close it; without one, a screenshot is saved and printed."""

import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

harness.ensure_netns()

from browser import Browser  # noqa: E402


def main():
    headless = not os.environ.get("DISPLAY") or os.environ.get("SELVARA_HEADLESS") == "1"
    with harness.Session() as s:
        env = {}
        if headless:
            s.start_xvfb()
        else:
            s.display = os.environ["DISPLAY"]
            if os.environ.get("XAUTHORITY"):
                env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        s.start_portal()
        b = Browser(s, env=env)
        b.wait_caption("Selvara home", timeout=30)
        print('The portal\'s home page is open: caption "%s"' % b.win.title(), flush=True)
        if not headless:
            print("Try the quick links, Back and Forward; close the window to stop.", flush=True)
            while b.app.running():
                time.sleep(0.5)
            return 0
        time.sleep(0.5)
        shot = os.environ.get("SELVARA_SCREENSHOT") or os.path.join("/tmp", "selvara-demo.png")
        b.win.screenshot(shot)
        print("Screenshot of the window: %s" % shot, flush=True)
        harness.run_tool([sys.executable, os.path.join(ROOT, "scripts", "x11-close.py"), str(b.win.id)],
                         env=s.x_env())
        b.app.wait_exit(timeout=15)
        print("The browser closed with exit code %d." % b.app.proc.returncode, flush=True)
        return 0


if __name__ == "__main__":
    sys.exit(main())
