"""Driving the real Selvara browser as a person does: clicks and keys through
the X server, the caption from the window, the address field through the
clipboard, and the portal's log for what was asked of the network."""

import os
import shutil
import signal
import time

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BROWSER = os.environ.get("SELVARA_BROWSER") or os.path.join(ROOT, "build", "default", "bin", "selvara-browser")
SUFFIX = " ...  - Orlimar"
PROFILE = "bds.exe.WebView2"

# Where things are in the window at 96 dpi and the stored size: the toolbar's
# left edge is 19, its controls sit at their stored places inside it, and the
# page starts at (8, 48).
TOOLBAR = (19, 3)
BUTTONS = {  # name -> (left, top, width, height) inside the toolbar
    "back": (80, 7, 75, 25), "forward": (192, 7, 75, 25), "refresh": (304, 7, 75, 25),
    "home": (408, 7, 75, 25), "go": (832, 7, 89, 25), "selvara": (1008, 7, 75, 25),
    "morvane": (1112, 7, 75, 25), "vandrel": (1216, 6, 75, 25),
}
FIELD = (512, 7, 305, 23)
PAGE = (8, 48)
SIGN_IN_DIALOG = (246, 245, 244)  # the engine's sign-in dialog's background

# How long field_text waits for a copy to reach the clipboard before it takes
# the field for empty (an empty selection copies nothing).
COPY_WAIT = 3.0


def caption(title):
    """The caption the window shows for a page title that it shows whole:
    text of at most 18 UTF-16 code units, then SUFFIX. The tests of longer
    or broken titles write the captions they expect out in full."""
    units = len(title.encode("utf-16-le", errors="surrogatepass")) // 2
    if units > 18 or any(0xD800 <= ord(c) <= 0xDFFF for c in title):
        raise ValueError("%r is not shown whole in the caption: write the caption out" % title[:40])
    return title + SUFFIX


def set_clipboard(session, data, timeout=30):
    """Own the CLIPBOARD selection with data (bytes) as UTF8_STRING, served by
    an xclip that the session ends (or that ends by itself once another
    client takes the selection)."""
    path = session.artifact("clipboard.bin")
    with open(path, "wb") as f:
        f.write(data)
    session.spawn(["xclip", "-quiet", "-selection", "clipboard", "-target", "UTF8_STRING", "-i", path],
                  "xclip-%d" % session._counter, env=session.x_env())
    probe = data[:64]
    harness.wait_until(lambda: clipboard_bytes(session, timeout=timeout)[:64] == probe, timeout=timeout,
                       interval=0.1, what="xclip to own the clipboard")


def clipboard_bytes(session, timeout=harness.TOOL_TIMEOUT):
    return harness.run_tool(["xclip", "-o", "-selection", "clipboard"], env=session.x_env(), check=False,
                            text=False, timeout=timeout)


class Browser:
    """One running browser with its window."""

    def __init__(self, session, argv=None, env=None, name="browser"):
        self.session = session
        self.app = session.launch(argv or [BROWSER], env=env, name=name)
        self.win = self.app.window(timeout=30)

    def click_button(self, name):
        left, top, width, height = BUTTONS[name]
        self.win.click(TOOLBAR[0] + left + width // 2, TOOLBAR[1] + top + height // 2)

    def click_page(self, path, element, timeout=10, button=1):
        """Click a box of a portal page once it is drawn (its colour shows
        just inside its top-left corner), so that a click never lands on a
        page or frame that is still loading."""
        _, left, top, _, _ = harness.TARGETS[path][element]
        corner = (PAGE[0] + left + 2, PAGE[1] + top + 2)
        colour = harness.target_colour(path, element)
        harness.wait_until(lambda: self.win.image().pixel(*corner) == colour, timeout=timeout, interval=0.1,
                           what="%s on %s to be drawn" % (element, path))
        x, y = harness.target_centre(path, element)
        self.win.click(PAGE[0] + x, PAGE[1] + y, button=button)

    def field_point(self):
        left, top, width, height = FIELD
        return TOOLBAR[0] + left + width // 2, TOOLBAR[1] + top + height // 2

    def field_bytes(self):
        """What the address field holds, as UTF-8 bytes, copied out as a user
        would. The clipboard first gets a marker, so that an empty field (which
        copies nothing) is not read as whatever the clipboard held before."""
        marker = b"selvara-e2e-marker-%d" % time.monotonic_ns()
        set_clipboard(self.session, marker)
        self.win.click(*self.field_point())
        self.win.key("ctrl+a")
        self.win.key("ctrl+c")
        try:
            return harness.wait_until(lambda: clipboard_bytes(self.session), accept=lambda v: v != marker,
                                      timeout=COPY_WAIT, interval=0.05, what="the field's text on the clipboard")
        except harness.WaitTimeout:
            return b""

    def field_text(self):
        """What the address field holds (str)."""
        return self.field_bytes().decode("utf-8")

    def wait_field(self, expected, timeout=15):
        return harness.wait_until(self.field_text, accept=lambda v: v == expected, timeout=timeout,
                                  interval=0.3, what="address field %r" % expected)

    def type_address(self, text):
        self.win.click(*self.field_point())
        self.win.key("ctrl+a")
        self.win.key("BackSpace")
        if text:
            self.win.type_text(text)

    def paste_address(self, data):
        """Replace the field's text with data (bytes) through the clipboard."""
        set_clipboard(self.session, data)
        self.win.click(*self.field_point())
        self.win.key("ctrl+a")
        self.win.key("BackSpace")
        self.win.key("ctrl+v")

    def open(self, address, title=None):
        """Type an address, press Enter and, given a title, wait for it."""
        self.type_address(address)
        self.win.key("Return")
        if title is not None:
            self.wait_caption(title)

    def wait_caption(self, title, timeout=20):
        return self.win.wait_title(caption(title), timeout=timeout)

    def sign_in_dialog(self):
        """The engine's own sign-in dialog, drawn over the dimmed page (it is
        not in the accessibility tree): its box, or None."""
        image = self.win.image()
        dimmed = image.pixel(PAGE[0] + 60, PAGE[1] + 600) == (127, 127, 127)
        box = image.find_color(SIGN_IN_DIALOG)
        return box if dimmed and box and box.width > 200 else None

    def top_level_windows(self):
        return self.app.windows()

    # ------------------------------------------------------------ processes

    def web_processes(self):
        """PIDs of the page engine's render processes (WebKitWebProcess)."""
        return [p for p in harness.descendants(self.app.pid)
                if (harness.proc_name(p) or "").startswith("WebKitWebProces")]

    def wait_web_process(self, timeout=15):
        return harness.wait_until(self.web_processes, timeout=timeout, interval=0.05,
                                  what="a WebKitWebProcess of the browser")

    def kill_web_processes(self):
        """SIGKILL every render process; returns their PIDs."""
        victims = self.web_processes()
        for p in victims:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return victims

    def memory_kib(self):
        """Resident memory of the browser and its WebKit processes, in KiB,
        as {name: total}."""
        out = {"browser": harness.rss_kib(self.app.pid)}
        for p in harness.descendants(self.app.pid):
            name = harness.proc_name(p) or ""
            if name.startswith("WebKit"):
                out[name] = out.get(name, 0) + harness.rss_kib(p)
        return out

    def env(self):
        """The environment the browser runs with."""
        with open("/proc/%d/environ" % self.app.pid, "rb") as f:
            items = f.read().split(b"\0")
        return dict(i.decode("utf-8", "replace").split("=", 1) for i in items if b"=" in i)

    def close(self, timeout=20):
        """Ask the window to close as a window manager's close button does,
        and wait for the program to exit; returns its status."""
        harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(ROOT, "scripts", "x11-close.py"), str(self.win.id)],
                         env=self.session.x_env())
        return self.app.wait_exit(timeout=timeout)

    def stderr_tail(self, n=3000):
        return self.app.output()[1][-n:]


def browser_without_engine(session):
    """The program alone in a folder of its own, where no engine module is found."""
    folder = session.path("no-engine")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "selvara-browser")
    shutil.copy2(BROWSER, exe)
    return Browser(session, [exe])
