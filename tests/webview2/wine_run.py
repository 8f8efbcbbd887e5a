"""What the Wine cases of tests/webview2 share: a prefix and a virtual
display of their own, and one run of a program beside (or without) a
scripted library of ours (ScriptedLoader.cpp), with the calls it recorded.

Environment: SELVARA_BROWSER (the program to run), SELVARA_SCRIPTED_LOADER
(the scripted WebView2Loader.dll), SELVARA_WINE_DRIVER (drives the window
from outside), SELVARA_WINE_WORK (a folder under the build tree for the Wine
prefix and the runs)."""
import os
import re
import select
import shutil
import subprocess
import time
import unittest

EXE = os.environ["SELVARA_BROWSER"]
SCRIPTED = os.environ["SELVARA_SCRIPTED_LOADER"]
DRIVER = os.environ["SELVARA_WINE_DRIVER"]
WORK = os.environ["SELVARA_WINE_WORK"]

SUFFIX = " ...  - Orlimar"

env = dict(os.environ)


def units(text):
    """A string as the loader records it: its UTF-16 code units in hex."""
    raw = text.encode("utf-16-le", "surrogatepass")
    words = [raw[i:i + 2] for i in range(0, len(raw), 2)]
    return " ".join("%04x" % int.from_bytes(w, "little") for w in words) or "-"


# The captions of the pages the runtime cases open, named after the case,
# where the window does not show the title whole: its first 18 code units.
CUT_CAPTIONS = {
    "loader-planted-in-the-working-folder": "loader-planted-in- ...  - Orlimar",
    "loader-planted-on-path": "loader-planted-on- ...  - Orlimar",
    "maximise-from-minimised": "maximise-from-mini ...  - Orlimar",
    "not-a-library-and-no-entry": "not-a-library-and- ...  - Orlimar",
    "per-machine-32-bit-view": "per-machine-32-bit ...  - Orlimar",
    "policy-for-every-program-of-the-machine": "policy-for-every-p ...  - Orlimar",
    "policy-for-the-name-it-was-renamed-to": "policy-for-the-nam ...  - Orlimar",
    "policy-for-the-program-by-name": "policy-for-the-pro ...  - Orlimar",
    "runtime-without-ICoreWebView2_3": "runtime-without-IC ...  - Orlimar",
    "user-data-folder-and-switches-from-policies": "user-data-folder-a ...  - Orlimar",
    "user-data-folder-from-the-variable": "user-data-folder-f ...  - Orlimar",
    "variable-over-policy": "variable-over-poli ...  - Orlimar",
    "variable-relative-to-the-program": "variable-relative- ...  - Orlimar",
}


def caption_of(title):
    """The caption, as the loader records it, for a page title of plain text:
    the title whole when it has at most 18 code units, then SUFFIX; a longer
    one as CUT_CAPTIONS writes it out."""
    if title in CUT_CAPTIONS:
        return units(CUT_CAPTIONS[title])
    if len(title_units(title)) > 18 or "\\u" in title:
        raise ValueError("%r is not shown whole in the caption: write the caption out" % title)
    return units(title + SUFFIX)


def title_units(escaped):
    out = []
    for part in re.split(r"(\\u[0-9a-fA-F]{4})", escaped):
        if part.startswith("\\u"):
            out.append(part[2:].lower())
        elif part:
            out.extend(units(part).split())
    return out


def windows_path(path):
    """A path of this machine as the prefix's programs see it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Display:
    """A virtual display of our own, started again if it goes away under us."""

    def __init__(self):
        self.proc = None

    def ensure(self):
        if self.proc and self.proc.poll() is None:
            return
        # Xvfb picks a free display itself and says which once it takes
        # connections: a number picked here could be taken by another run
        # before the server binds it, leaving a display that goes away.
        r, w = os.pipe()
        log_path = os.path.join(WORK, "xvfb.log")
        with open(log_path, "ab") as log:
            try:
                self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0",
                                              "1920x1080x24", "-nolisten", "tcp"],
                                             stdout=log, stderr=log, pass_fds=(w,))
            finally:
                os.close(w)
        number = b""
        deadline = time.monotonic() + 60
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready = select.select([r], [], [], max(0.0, min(left, 1.0)))[0]
                chunk = os.read(r, 64) if ready else b""
                number += chunk
                if number.endswith(b"\n"):
                    break
                if (ready and not chunk) or self.proc.poll() is not None or left <= 0:
                    with open(log_path, "rb") as f:
                        tail = f.read()[-2000:].decode("utf-8", "replace")
                    raise RuntimeError("Xvfb did not come up within 60 s (exit %s, said %r): %s"
                                       % (self.proc.poll(), number, tail))
        finally:
            os.close(r)
        env["DISPLAY"] = ":" + number.decode().strip()

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


display = Display()


def set_up():
    """A prefix of our own, made once for the module's run."""
    os.makedirs(WORK, exist_ok=True)
    env["WINEDEBUG"] = "-all"
    env["WINEPREFIX"] = os.path.join(WORK, "prefix")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no Mono or Gecko installer prompts
    display.ensure()
    shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, timeout=300)


def tear_down():
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    display.stop()


class Run:
    """The program started in a folder of its own with the script, until it ends.
    loader: the WebView2Loader.dll put beside it, or None; prepare(folder): lays
    out more before the start; cwd: the working folder (the program's own by
    default); extra: more environment for the program; exe_name: the file name
    the program is started under; launcher: the Windows program and arguments it
    is started through; outside(log_path): the Windows program and arguments that
    drive it instead of the driver, run once it started."""

    def __init__(self, name, script="", loader=SCRIPTED, drive=None, prepare=None, cwd=None, extra=None,
                 exe_name="selvara-browser.exe", launcher=None, outside=None):
        folder = os.path.join(WORK, "runs", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        exe = os.path.join(folder, exe_name)
        shutil.copy(EXE, exe)
        for name in os.listdir(os.path.dirname(EXE)):  # whatever the program needs beside it, but the loader
            if name.lower().endswith(".dll") and name.lower() != "webview2loader.dll":
                shutil.copy(os.path.join(os.path.dirname(EXE), name), folder)
        if loader:
            shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
        if prepare:
            prepare(folder)
        with open(os.path.join(folder, "script.txt"), "w", encoding="utf-8") as f:
            f.write(script)
        log_path = os.path.join(folder, "calls.log")
        display.ensure()
        run_env = dict(env, SELVARA_WV2_SCRIPT=os.path.join(folder, "script.txt"), SELVARA_WV2_LOG=log_path,
                       **(extra or {}))
        command = ["wine"] + launcher + [windows_path(exe)] if launcher else ["wine", exe]
        proc = subprocess.Popen(command, cwd=cwd or folder, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.driven = ""
        if drive:
            self.driven = subprocess.run(["wine", DRIVER, "Form1", drive], env=env, capture_output=True,
                                         timeout=120, text=True).stdout
        elif outside:
            self.driven = subprocess.run(["wine"] + outside(log_path), env=env, capture_output=True,
                                         timeout=600, text=True).stdout
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
        self.code = proc.returncode
        self.stderr = err.decode(errors="replace")
        self.log = []
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8", errors="surrogateescape") as f:
                self.log = f.read().splitlines()

    def calls(self, prefix):
        return [line for line in self.log if line.startswith(prefix)]

    def index(self, line):
        return self.log.index(line)

    def snapshots(self):
        out = []
        for line in self.calls("snapshot "):
            m = re.match(r"snapshot caption=(.*) field=(.*)$", line)
            out.append((m.group(1), m.group(2)))
        return out

    def __str__(self):
        return "exit %s\n--- calls\n%s\n--- stderr\n%s\n--- driver\n%s" % (
            self.code, "\n".join(self.log), self.stderr[-3000:], self.driven)


class WineCase(unittest.TestCase):
    def assertCleanEnd(self, run, library="loader"):
        """Every string handed out freed once, every registration removed once, then the controller closed."""
        handed = [int(m.group(1)) for m in (re.match(r"(?:view\.get_Source|view\.get_DocumentTitle|args\.get_Uri|args\.get_InitiatingOrigin|setting\.get_PermissionOrigin) #(\d+)",
                                                       line) for line in run.log) if m]
        freed = [int(line.split("#")[1]) for line in run.calls("string-freed ")]
        self.assertEqual(sorted(freed), sorted(handed), run)
        added = [line.split("token=")[1] for line in run.calls("view.add_") + run.calls("controller.add_")]
        removed = [line.split("token=")[1] for line in run.calls("view.remove_") + run.calls("controller.remove_")]
        self.assertEqual(sorted(added), sorted(removed), run)
        self.assertFalse([line for line in run.log if "unknown" in line or "unexpected" in line], run)
        closes = [i for i, line in enumerate(run.log) if line == "controller.Close"]
        self.assertEqual(len(closes), len(run.calls("controller.get_CoreWebView2")), run)
        last_remove = max(i for i, line in enumerate(run.log) if line.startswith(("view.remove_", "controller.remove_")))
        self.assertLess(last_remove, closes[-1], run)
        self.assertLoaderFreed(run, library)
        self.assertEqual(run.code, 0, run)

    def assertLoaderFreed(self, run, library="loader"):
        """The program freed the library once, after everything else it did with it."""
        self.assertEqual(run.calls(library + " "), [library + " freed"], run)
        self.assertEqual(run.log[-1], library + " freed", run)
