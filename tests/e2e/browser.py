"""Driving the real Selvara browser as a person does: clicks and keys through
the X server, the caption from the window, the address field through the
clipboard, and the portal's log for what was asked of the network."""

import os
import shutil

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BROWSER = os.environ.get("SELVARA_BROWSER") or os.path.join(ROOT, "build", "default", "bin", "selvara-browser")
SUFFIX = " ...  - Orlimar"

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


def caption(title):
    """The caption the window shows for a page title (first 18 UTF-16 code units)."""
    units = title.encode("utf-16-le")[:36]
    return units.decode("utf-16-le", errors="replace") + SUFFIX


class Browser:
    """One running browser with its window."""

    def __init__(self, session, argv=None, env=None):
        self.session = session
        self.app = session.launch(argv or [BROWSER], env=env, name="browser")
        self.win = self.app.window(timeout=30)

    def click_button(self, name):
        left, top, width, height = BUTTONS[name]
        self.win.click(TOOLBAR[0] + left + width // 2, TOOLBAR[1] + top + height // 2)

    def click_page(self, path, element):
        x, y = harness.target_centre(path, element)
        self.win.click(PAGE[0] + x, PAGE[1] + y)

    def field_point(self):
        left, top, width, height = FIELD
        return TOOLBAR[0] + left + width // 2, TOOLBAR[1] + top + height // 2

    def field_text(self):
        """What the address field holds, copied out as a user would."""
        self.win.click(*self.field_point())
        self.win.key("ctrl+a")
        self.win.key("ctrl+c")
        env = self.session.x_env()

        def probe():
            out = harness.run_tool(["xclip", "-o", "-selection", "clipboard"], env=env, check=False)
            return out

        return harness.wait_until(probe, accept=lambda v: v is not None, timeout=5, what="clipboard")

    def wait_field(self, expected, timeout=15):
        return harness.wait_until(self.field_text, accept=lambda v: v == expected, timeout=timeout,
                                  interval=0.3, what="address field %r" % expected)

    def type_address(self, text):
        self.win.click(*self.field_point())
        self.win.key("ctrl+a")
        self.win.key("BackSpace")
        if text:
            self.win.type_text(text)

    def wait_caption(self, title, timeout=20):
        return self.win.wait_title(caption(title), timeout=timeout)

    def top_level_windows(self):
        return self.app.windows()


def browser_without_engine(session):
    """The program alone in a folder of its own, where no engine module is found."""
    folder = session.path("no-engine")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "selvara-browser")
    shutil.copy2(BROWSER, exe)
    return Browser(session, [exe])
