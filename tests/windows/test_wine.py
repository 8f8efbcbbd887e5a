#!/usr/bin/env python3
"""The real Windows program under Wine, driven from outside as a person would:
the mouse and keyboard through xdotool, and what the system knows of its
windows through a small probe program of ours (tests/windows/probe.cpp).

    test_wine.py SCENARIO      window | dpi144 | show_state | style_missing | broken_layout | zip | keyboard

Needs a display (scripts/test.sh runs these on Xvfb) and, from the
environment, WINEPREFIX (made by wineprefix.sh), SELVARA_EXE and SELVARA_PROBE.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

EXE = os.environ.get("SELVARA_EXE", "")
PROBE = os.environ.get("SELVARA_PROBE", "")
SHOTS = os.environ.get("SELVARA_SHOTS", "")
ENV = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

HOME = "https://www.selvara.com"
MORVANE = "https://www.morvane.com"
VANDREL = "https://www.selvara.com/zidian/bujian/"

# Where the controls are, as (left, top, width, height) in the parent's client
# area: the stored layout at 96 dpi, and at 144 dpi each number times 1.5,
# halves rounded up.
LAYOUT = {
    96: {
        "toolbar": (3, 1380, 38),  # top, width, height; its left edge follows the page area
        "buttons": [  # caption, bounds inside the toolbar, in tab order
            ("转到", (832, 7, 89, 25)),
            ("← 后退", (80, 7, 75, 25)),
            ("前进 →", (192, 7, 75, 25)),
            ("刷新", (304, 7, 75, 25)),
            ("主页", (408, 7, 75, 25)),
            ("Selvara", (1008, 7, 75, 25)),
            ("Morvane", (1112, 7, 75, 25)),
            ("Vandrel", (1216, 6, 75, 25)),
        ],
        "field": (512, 7, 305, 23),
    },
    144: {
        "toolbar": (5, 2070, 57),
        "buttons": [
            ("转到", (1248, 11, 134, 38)),
            ("← 后退", (120, 11, 113, 38)),
            ("前进 →", (288, 11, 113, 38)),
            ("刷新", (456, 11, 113, 38)),
            ("主页", (612, 11, 113, 38)),
            ("Selvara", (1512, 11, 113, 38)),
            ("Morvane", (1668, 11, 113, 38)),
            ("Vandrel", (1824, 9, 113, 38)),
        ],
        "field": (768, 11, 458, 35),
    },
}
# For each window the cases make (dpi, client size): the page area, which
# follows the window's size, and the toolbar's left edge, centred on the page
# area's width (rounded toward zero), off the window's left edge when narrow.
PLACES = {
    (96, (1434, 735)): ((8, 48, 1418, 679), 19),
    (96, (1000, 735)): ((8, 48, 984, 679), -198),
    (96, (1000, 900)): ((8, 48, 984, 844), -198),
    (144, (2151, 1103)): ((12, 72, 2127, 1019), 28),
}
WS_EX_APPWINDOW = 0x40000
BS_TYPEMASK, BS_OWNERDRAW = 0xF, 0xB


class Failure(Exception):
    pass


def check(condition, message, *details):
    if not condition:
        raise Failure(message + "".join("\n  " + str(d) for d in details))


def probe(*args, check_rc=True):
    # Output through files, not pipes: Wine's own background processes, when
    # a run happens to start them, inherit the pipes and would hold them open.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        try:
            code = subprocess.run(["wine", PROBE] + list(args), env=ENV, stdout=out, stderr=err, timeout=30).returncode
        except subprocess.TimeoutExpired:
            raise Failure("probe %s did not answer within 30 s" % " ".join(args))
        out.seek(0)
        err.seek(0)
        r = subprocess.CompletedProcess(args, code, out.read(), err.read())
    if check_rc and r.returncode != 0:
        raise Failure("probe %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.strip()))
    return r


def tree(caption="Form1"):
    r = probe("tree", caption, check_rc=False)
    return json.loads(r.stdout) if r.returncode == 0 else None


def boxes():
    return json.loads(probe("boxes").stdout)


def wait_until(what, fn, timeout=30.0, accept=bool):
    """fn() once accept(fn()) holds. A failure inside fn counts as a value not
    accepted; when the time is up the last value seen is in the failure."""
    end = time.monotonic() + timeout
    last = "nothing"
    while True:
        try:
            value = fn()
            if accept(value):
                return value
            last = repr(value)
        except (Failure, ValueError, KeyError, TypeError, IndexError, subprocess.SubprocessError) as e:
            last = "%s: %s" % (type(e).__name__, e)
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s; last seen: %s" % (timeout, what, last[:3000]))
        time.sleep(0.3)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=30)


def click(screen_rect):
    x, y, w, h = screen_rect
    xdotool("mousemove", x + w // 2, y + h // 2, "click", "1")


def screenshot(name, rect):
    """The window as it is on the virtual display; returns the PNG's path."""
    folder = SHOTS or tempfile.mkdtemp(prefix="selvara-shots-")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    x, y, w, h = rect
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                   check=True, timeout=30)
    print("screenshot:", path)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                          "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                         check=True, capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.split(","))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Program:
    """One run of the program, started as a person's launcher would."""

    def __init__(self, exe=None, show=None, env=None):
        exe = exe or EXE
        if show is None:
            command = ["wine", exe]
        else:
            command = ["wine", PROBE, "run", windows_path(exe), str(show)]
        self.log = tempfile.TemporaryFile("w+")
        self.process = subprocess.Popen(command, env=env or ENV, stdout=self.log, stderr=subprocess.STDOUT)

    def alive(self):
        return self.process.poll() is None

    def exit_code(self, timeout=20):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s" % timeout)
        return self.process.returncode

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()


def children(t):
    host = [c for c in t["children"] if c["class"] == "SelvaraBrowserHost"]
    panel = [c for c in t["children"] if c["class"] == "SelvaraPanel"]
    check(len(host) == 1 and len(panel) == 1, "one browser host and one toolbar panel", t)
    inside = [c for c in t["children"] if c["parent"] == panel[0]["hwnd"]]
    return host[0], panel[0], inside


def field_of(t):
    edits = [c for c in t["children"] if c["class"] == "Edit"]
    check(len(edits) == 1, "one address field", t)
    return edits[0]


def button(t, caption):
    found = [c for c in t["children"] if c["class"] == "Button" and c["text"] == caption]
    check(len(found) == 1, "one button captioned %r" % caption, t)
    return found[0]


def check_layout(t, dpi, client):
    """Every control where the stored layout at dpi and the anchors put it."""
    check(t["client"] == list(client), "client area %r" % (client,), t["client"])
    layout = LAYOUT[dpi]
    browser, toolbar_left = PLACES[(dpi, client)]
    host, panel, inside = children(t)
    check(tuple(host["rect"]) == browser, "browser control at %r" % (browser,), host["rect"])
    expected_panel = (toolbar_left,) + layout["toolbar"]
    check(tuple(panel["rect"]) == expected_panel, "toolbar at %r" % (expected_panel,), panel["rect"])
    # Inside the toolbar: the captions and places of the layout, in tab order
    # (the dialog manager's order is the Z order), the field last.
    order = [(c["class"], c["text"] if c["class"] == "Button" else None) for c in inside]
    check(order == [("Button", caption) for caption, _ in layout["buttons"]] + [("Edit", None)],
          "the toolbar's controls in tab order", order)
    for (caption, bounds), c in zip(layout["buttons"], inside):
        check(tuple(c["inParent"]) == bounds, "%s at %r" % (caption, bounds), c["inParent"])
        check(c["tabstop"], "%s is a tab stop" % caption)
    check(tuple(inside[-1]["inParent"]) == layout["field"], "address field at %r" % (layout["field"],),
          inside[-1]["inParent"])
    # On the form the browser control comes before the toolbar.
    check([c["class"] for c in t["children"] if c["parent"] not in {panel["hwnd"]}] ==
          ["SelvaraBrowserHost", "SelvaraPanel"], "browser control first in the tab order")
    return host, panel, inside


def check_centred(t):
    mx, my, mw, mh = t["monitor"]
    x, y, w, h = t["window"]
    check(abs(x - (mx + (mw - w) // 2)) <= 1 and abs(y - (my + (mh - h) // 2)) <= 1,
          "window centred on the screen", t["window"], t["monitor"])


def no_boxes(program):
    shown = boxes()
    check(not shown, "no message box", shown)
    check(program.alive(), "the program still runs", program.output() if not program.alive() else "")


def close_and_expect_exit_0(program):
    probe("close", "Form1")
    code = program.exit_code()
    check(code == 0, "exit code 0 after closing the window", code, program.output())


# ---------------------------------------------------------------- scenarios


def scenario_window():
    program = Program()
    try:
        t = wait_until("the window", tree)
        check(t["caption"] == "Form1", "caption Form1", t["caption"])
        check(t["dpi"] == 96, "96 dpi", t["dpi"])
        check(t["owner"] == 0 and t["exstyle"] & WS_EX_APPWINDOW, "a window of its own on the taskbar", t)
        check_centred(t)
        host, panel, inside = check_layout(t, 96, (1434, 735))
        check(panel["rect"][0] == 19, "toolbar placed at 19 before the window is first shown", panel["rect"])
        field = field_of(t)
        check(field["text"] == HOME, "the home address in the field", field["text"])
        # The style's look: buttons drawn in its colours, its window colour behind.
        check(all(c["style"] & BS_TYPEMASK == BS_OWNERDRAW for c in inside if c["class"] == "Button"),
              "buttons drawn in the style")
        ox, oy = t["origin"][0] - t["window"][0], t["origin"][1] - t["window"][1]
        # The window is found once shown, which may be before it is painted.
        wait_until("the style's window colour in the page area",
                   lambda: pixel(screenshot("window-96dpi", t["window"]), ox + 400, oy + 400),
                   accept=lambda colour: colour == (0xF3, 0xF3, 0xF3))
        no_boxes(program)

        # Typing into the field and Enter.
        click(field["screen"])
        wait_focus("the focus in the field after a click on it", field["hwnd"])
        xdotool("key", "End", "shift+Home")
        xdotool("type", "--delay", "40", "example.org")
        wait_until("the typed text", lambda: field_of(tree())["text"], accept=lambda v: v == "example.org")
        xdotool("key", "Return")
        # Tab from the field (last in the toolbar) goes to the page area, then to Go.
        xdotool("key", "Tab")
        wait_focus("Tab from the field to reach the page area", host["hwnd"])
        # The Tab was handled after the Enter, so the Enter's work is done.
        check(field_of(tree())["text"] == "example.org", "Enter is swallowed: the field is unchanged",
              field_of(tree())["text"])
        no_boxes(program)
        xdotool("key", "Tab")
        wait_focus("then Go, first in the toolbar's tab order", button(t, "转到")["hwnd"])

        # Every button, clicked with the mouse: with no engine only the field changes.
        clicks = [("Morvane", MORVANE), ("主页", HOME), ("Vandrel", VANDREL), ("Morvane", MORVANE),
                  ("Selvara", HOME), ("← 后退", HOME), ("前进 →", HOME), ("刷新", HOME), ("转到", HOME)]
        for caption, text in clicks:
            click(button(t, caption)["screen"])
            wait_until("%r in the field after %s" % (text, caption), lambda: field_of(tree())["text"],
                       accept=lambda v, text=text: v == text)
        no_boxes(program)
        check(tree()["caption"] == "Form1", "the caption stays Form1 without an engine")

        # Narrower: the toolbar slides off to the left, past both edges.
        probe("resize", "Form1", "1000", "735")
        t = wait_until("the new size", tree, accept=lambda x: bool(x) and x["client"] == [1000, 735])
        host, panel, inside = check_layout(t, 96, (1000, 735))
        check(panel["rect"][0] == -198, "toolbar's left edge at -198", panel["rect"])
        back, forward, vandrel = button(t, "← 后退")["rect"], button(t, "前进 →")["rect"], button(t, "Vandrel")["rect"]
        check(back[0] + back[2] <= 0, "Back wholly left of the window", back)
        check(forward[0] < 0 < forward[0] + forward[2], "Forward partly left of the window", forward)
        check(vandrel[0] >= 1000, "Vandrel wholly right of the window", vandrel)
        # Taller: only the page area grows.
        probe("resize", "Form1", "1000", "900")
        t = wait_until("the new size", tree, accept=lambda x: bool(x) and x["client"] == [1000, 900])
        check_layout(t, 96, (1000, 900))
        # Back at the stored size, everything is where it started.
        probe("resize", "Form1", "1434", "735")
        t = wait_until("the stored size", tree, accept=lambda x: bool(x) and x["client"] == [1434, 735])
        check_layout(t, 96, (1434, 735))
        no_boxes(program)
        close_and_expect_exit_0(program)
    finally:
        program.kill()


def set_dpi(dpi):
    """Wine's screen DPI, where Windows' display settings keep it."""
    for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
        subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=ENV, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def scenario_dpi144():
    set_dpi(144)
    program = None
    try:
        program = Program()
        t = wait_until("the window", tree)
        check_centred(t)
        host, panel, inside = check_layout(t, 144, (2151, 1103))
        screenshot("window-144dpi", t["window"])
        no_boxes(program)
        close_and_expect_exit_0(program)
    finally:
        if program:
            program.kill()
        set_dpi(96)


def scenario_show_state():
    SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE = 3, 7
    program = Program(show=SW_SHOWMAXIMIZED)
    try:
        wait_until("the window", tree)
        t = wait_until("a maximized window", tree, accept=lambda x: bool(x) and x["zoomed"])
        host, panel, _ = children(t)
        check(host["rect"][2] == t["client"][0] - 16, "the page area fills the maximized window", host["rect"], t["client"])
        close_and_expect_exit_0(program)
    finally:
        program.kill()
    program = Program(show=SW_SHOWMINNOACTIVE)
    try:
        wait_until("a minimized window", tree, accept=lambda x: bool(x) and x["iconic"])
        probe("restore", "Form1")
        t = wait_until("the restored window", tree, accept=lambda x: bool(x) and not x["iconic"])
        # Minimizing must not have squeezed the anchored controls.
        check_layout(t, 96, (1434, 735))
        close_and_expect_exit_0(program)
    finally:
        program.kill()


def patched_copy(folder, old, new):
    with open(EXE, "rb") as f:
        data = f.read()
    check(data.count(old) == 1, "the text to change is in the executable once", old)
    path = os.path.join(folder, "selvara-browser.exe")
    with open(path, "wb") as f:
        f.write(data.replace(old, new))
    return path


def box_buttons(box):
    return [p["text"] for p in box["parts"] if p["class"] == "Button"]


def box_texts(box):
    return [p["text"] for p in box["parts"] if p["class"] == "Static" and p["icon"] is None]


def box_icons(box):
    return [p["icon"] for p in box["parts"] if p["icon"] is not None]


def scenario_style_missing():
    folder = tempfile.mkdtemp(prefix="selvara-nostyle-")
    # The style resource's type renamed: the program finds no style at all.
    exe = patched_copy(folder, "VCLSTYLE".encode("utf-16-le"), "VCLSTYLX".encode("utf-16-le"))
    program = Program(exe)
    try:
        shown = wait_until("the error box", boxes)
        check(len(shown) == 1, "one box", shown)
        box = shown[0]
        check(box["caption"] == "Error", "captioned Error", box)
        check(box_texts(box) == ["Style 'Windows11 Polar Light' not found"], "the message", box)
        check(box_icons(box) == ["error"], "the error icon", box)
        check(box_buttons(box) == ["&Close"], "one button, &Close", box)
        check(tree() is None, "shown before the main window")
        screenshot("style-missing-box", box["window"])
        click([p for p in box["parts"] if p["class"] == "Button"][0]["screen"])
        t = wait_until("the window after the box", tree)
        _, _, inside = check_layout(t, 96, (1434, 735))
        check(all(c["style"] & BS_TYPEMASK != BS_OWNERDRAW for c in inside if c["class"] == "Button"),
              "the system look: the system draws the buttons")
        click(button(t, "Morvane")["screen"])
        wait_until("the window to work", lambda: field_of(tree())["text"], accept=lambda v: v == MORVANE)
        no_boxes(program)
        close_and_expect_exit_0(program)
    finally:
        program.kill()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_broken_layout():
    cases = [
        # An unknown class in the stored layout.
        (b"object EdgeBrowser1: TEdgeBrowser", b"object EdgeBrowser1: TEdgeBrowsex",
         "Exception EReadError: Error reading stored layout, line 19: class TEdgeBrowsex not found"),
        # The stored layout's resource missing.
        ("TFORM1".encode("utf-16-le"), "TFORMX".encode("utf-16-le"), "Exception EReadError: Resource TFORM1 not found"),
    ]
    for old, new, message in cases:
        folder = tempfile.mkdtemp(prefix="selvara-broken-")
        program = Program(patched_copy(folder, old, new))
        try:
            shown = wait_until("the fatal error box", boxes)
            check(len(shown) == 1, "one box", shown)
            box = shown[0]
            check(box["caption"] == "Application Error", "captioned Application Error", box)
            check(box_texts(box) == [message], "the error's class and message", box)
            check(box_icons(box) == ["error"], "the stop icon", box)
            check(box_buttons(box) == ["OK"], "one button, OK", box)
            check(tree() is None, "no main window")
            if old.startswith(b"object"):
                screenshot("application-error-box", box["window"])
            click([p for p in box["parts"] if p["class"] == "Button"][0]["screen"])
            code = program.exit_code()
            check(code == 1, "exit code 1 after a fatal start-up error", code, program.output())
        finally:
            program.kill()
            shutil.rmtree(folder, ignore_errors=True)


def scenario_zip():
    """The zip a person downloads: made by CPack, unpacked, and started where it lies."""
    config = os.environ.get("SELVARA_CPACK_CONFIG", "")
    check(os.path.isfile(config), "CPack's configuration of the Windows build", config)
    import zipfile
    folder = tempfile.mkdtemp(prefix="selvara-zip-")
    program = None
    try:
        made = subprocess.run(["cpack", "-G", "ZIP", "--config", config, "-B", folder],
                              capture_output=True, text=True, timeout=300)
        check(made.returncode == 0, "cpack made the zip", made.stdout[-2000:], made.stderr[-2000:])
        zips = [n for n in os.listdir(folder) if n.endswith(".zip")]
        check(zips == ["selvara-browser-1.0.0.0-win64.zip"], "one zip, named for the version and win64", zips)
        with zipfile.ZipFile(os.path.join(folder, zips[0])) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            top = "selvara-browser-1.0.0.0-win64/"
            check(names == [top + "README.txt", top + "selvara-browser.exe"],
                  "the executable and the note side by side, nothing else", names)
            note = z.read(top + "README.txt").decode("utf-8")
            for words in ("finds by itself", "WebView2 Runtime", "https://developer.microsoft.com/microsoft-edge/webview2/",
                          "selvara-browser-1.0.0.0-win64-setup.exe", r"%LOCALAPPDATA%\bds.exe.WebView2"):
                check(words in note, "the note says %r" % words, note)
            check("\r\n" in note and "\n" not in note.replace("\r\n", ""), "with Windows line ends", note)
            z.extractall(os.path.join(folder, "unpacked"))
        exe = os.path.join(folder, "unpacked", top, "selvara-browser.exe")
        with open(exe, "rb") as f:
            check(f.read(2) == b"MZ", "the unpacked program is a Windows executable")
        program = Program(exe=exe)
        t = wait_until("the unpacked program's window", tree)
        check(t["caption"] == "Form1", "caption Form1", t["caption"])
        check_layout(t, 96, (1434, 735))
        no_boxes(program)
        close_and_expect_exit_0(program)
    finally:
        if program:
            program.kill()
        shutil.rmtree(folder, ignore_errors=True)


ACCENT = (0x00, 0x5F, 0xB8)  # the style's focus accent
ROLE_SYSTEM_TEXT = 42


def names():
    return json.loads(probe("names", "Form1").stdout)


def focus():
    """The window that has the keyboard focus in the program's thread."""
    t = tree()
    return t["focus"] if t else "no window captioned Form1"


def wait_focus(what, hwnd):
    wait_until(what, focus, accept=lambda f: f == hwnd)


def scenario_keyboard():
    """The window without the mouse: Tab round the toolbar with each control
    showing its focus, the address keys, Escape, and the names a screen reader reads."""
    for lang, address in (("zh_CN.UTF-8", "地址"), ("en_US.UTF-8", "Address")):
        program = Program(env=dict(ENV, LANG=lang, LC_ALL=lang))
        try:
            t = wait_until("the window", tree)
            heard = names()
            check(heard["window"]["name"] == "Form1", "the window is named by its caption", heard["window"])
            by_hwnd = {c["hwnd"]: c for c in heard["controls"]}
            for caption, _ in LAYOUT[96]["buttons"]:
                check(by_hwnd[button(t, caption)["hwnd"]]["name"] == caption, "%s is named by its caption" % caption,
                      by_hwnd[button(t, caption)["hwnd"]])
            field = by_hwnd[field_of(t)["hwnd"]]
            check((field["name"], field["role"]) == (address, ROLE_SYSTEM_TEXT),
                  "the field is named %r in %s, in the role of text" % (address, lang), field)
            _, panel, inside = children(t)
            order = [c["hwnd"] for c in heard["tree"][str(panel["hwnd"])]]
            check(order == [c["hwnd"] for c in inside], "the toolbar's accessible children in its tab order",
                  order, [c["hwnd"] for c in inside])
            if lang.startswith("zh"):
                close_and_expect_exit_0(program)
                continue

            host, panel, inside = check_layout(t, 96, (1434, 735))
            check(t["focus"] == host["hwnd"], "the page area has the focus at the start", t["focus"])
            # Tab round the toolbar: each control shows its focus in the style's accent.
            ox, oy = t["origin"]
            for c in inside:
                xdotool("key", "Tab")
                wait_focus("the focus on %s" % (c["text"] if c["class"] == "Button" else "the field"), c["hwnd"])
                x, y, w, h = c["screen"]
                name = "focus-" + ("field" if c["class"] == "Edit" else "button-%d" % inside.index(c))
                # Where the control draws its focus: the field a strip along its
                # foot, a button a ring inside its edge.
                spot = (4 + w // 2, 4 + h - 2) if c["class"] == "Edit" else (4 + 1, 4 + h // 2)
                # The focus moves before the control repaints: wait for the paint.
                wait_until("%s's focus drawn in the accent colour %r" % (name, ACCENT),
                           lambda: pixel(screenshot(name, (x - 4, y - 4, w + 8, h + 8)), *spot),
                           accept=lambda colour: colour == ACCENT)
                if c["class"] == "Edit":
                    check(field_of(tree())["selection"] == [0, len(HOME)], "Tab selects the field's text")
            # Each control shows the focus only while it has it.
            go = tuple(v + d for v, d in zip(inside[0]["screen"], (-4, -4, 8, 8)))
            wait_until("Go, without the focus, drawn without its ring",
                       lambda: pixel(screenshot("no-focus-button-0", go), 4 + 1, 4 + inside[0]["screen"][3] // 2),
                       accept=lambda colour: colour != ACCENT)
            xdotool("key", "Tab")
            wait_focus("the focus back on the page area", host["hwnd"])
            xdotool("key", "shift+Tab")
            wait_focus("Shift+Tab back to the field", inside[-1]["hwnd"])

            # The address keys from a button, and from the page area. Tab goes
            # round the toolbar's controls, then the page area, one step a key.
            cycle = [c["hwnd"] for c in inside] + [host["hwnd"]]
            for start, keys in ((inside[2]["hwnd"], "ctrl+l"), (host["hwnd"], "alt+d"), (inside[0]["hwnd"], "F6")):
                at = cycle.index(tree()["focus"])
                while cycle[at] != start:
                    at = (at + 1) % len(cycle)
                    xdotool("key", "Tab")
                    wait_focus("Tab to move the focus to the next control, %d" % cycle[at], cycle[at])
                xdotool("key", keys)
                wait_focus("%s to select the field" % keys, inside[-1]["hwnd"])
                check(field_of(tree())["selection"] == [0, len(HOME)], "%s selects the field's text" % keys,
                      field_of(tree())["selection"])
            # Escape after typing puts back the address shown.
            xdotool("type", "--delay", "40", "half")
            wait_until("the typed text", lambda: field_of(tree())["text"], accept=lambda v: v == "half")
            xdotool("key", "Escape")
            wait_until("the address back", lambda: field_of(tree())["text"], accept=lambda v: v == HOME)
            check(field_of(tree())["selection"] == [0, len(HOME)], "and selected")
            no_boxes(program)
            close_and_expect_exit_0(program)
        finally:
            program.kill()


def main():
    if len(sys.argv) != 2 or not hasattr(sys.modules[__name__], "scenario_" + sys.argv[1]):
        print(__doc__)
        return 64
    if not os.environ.get("DISPLAY"):
        print("These tests need a display: run them through scripts/test.sh, or under xvfb-run.")
        return 1
    for name, value in (("SELVARA_EXE", EXE), ("SELVARA_PROBE", PROBE), ("WINEPREFIX", os.environ.get("WINEPREFIX"))):
        if not value:
            print("%s is not set" % name)
            return 1
    try:
        getattr(sys.modules[__name__], "scenario_" + sys.argv[1])()
    except Failure as e:
        print("FAILED:", e)
        return 1
    print("passed:", sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
