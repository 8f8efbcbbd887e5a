#!/usr/bin/env python3
"""selvara-browser.exe under Wine without WebView2Loader.dll beside it: the
program finds the runtime as the loader library would, in a prefix where our
scripted runtime (ScriptedLoader.cpp built as EmbeddedBrowserWebView.dll) is
laid out in runtime folders and named by the registry (the channels' entries
and administrators' policies) or by the variables.

Environment: as for test_wine.py (wine_run.py), and SELVARA_SCRIPTED_RUNTIME
(the scripted EmbeddedBrowserWebView.dll), SELVARA_LOADER_WITHOUT_ENTRY (a
library without any entry of ours) and SELVARA_WINE_SHELL (does to the window
what the shell does, from outside: Shell.cpp)."""
import os
import re
import shutil
import stat
import subprocess
import sys
import unittest

from wine_run import SCRIPTED, Run, WineCase, caption_of, env, set_up, tear_down, title_units, units, windows_path

RUNTIME = os.environ["SELVARA_SCRIPTED_RUNTIME"]
WITHOUT_ENTRY = os.environ["SELVARA_LOADER_WITHOUT_ENTRY"]
SHELL = os.environ["SELVARA_WINE_SHELL"]

HOME = "https://www.selvara.com"
MORVANE = "https://www.morvane.com"
CLIENT_STATE = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\"
CHANNELS = {"stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
            "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}
KEY = CLIENT_STATE + CHANNELS["stable"]
POLICIES = "SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\"
DLL = r"\EBWebView\x64\EmbeddedBrowserWebView.dll"
VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"

# Runtime folders in the prefix's C: drive, and what lies in each as its DLL.
FOLDERS = {
    "machine": (r"Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91", RUNTIME),
    "user": (r"PerUser\Microsoft\EdgeWebView\Application\131.0.2903.70", RUNTIME),
    "beta": (r"PerUser\Microsoft\EdgeWebView Beta\Application\132.0.2957.26", RUNTIME),
    "canary": (r"PerUser\Microsoft\EdgeWebView SxS\Application\134.0.3050.0", RUNTIME),
    "fixed": (r"Fixed\WebView2Runtime", RUNTIME),
    "old": (r"Old\EdgeWebView\Application\85.0.564.70", RUNTIME),
    "empty": (r"Empty\EdgeWebView\Application\125.0.2535.51", None),
    "broken": (r"Broken\WebView2Runtime", b"not a library\r\n"),
    "no-entry": (r"NoEntry\EdgeWebView\Application\127.0.2651.74", WITHOUT_ENTRY),
}


def folder(name):
    return "C:\\" + FOLDERS[name][0]


def lay_out(unix_folder, content):
    """A runtime folder: the DLL where the runtime keeps it, or a folder without it."""
    target = os.path.join(unix_folder, *DLL.strip("\\").split("\\"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if isinstance(content, bytes):
        with open(target, "wb") as f:
            f.write(content)
    elif content:
        shutil.copy(content, target)


def unix_path(windows):
    """A path of the prefix's C: drive as this machine sees it."""
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(env["WINEPREFIX"], "drive_c", *windows[3:].split("\\"))


def channel(hive, name, folder):
    """A channel's EBWebView value, as the runtime's installer writes it."""
    return {(hive, CLIENT_STATE + CHANNELS[name], "EBWebView"): ("REG_SZ", folder)}


def policy(hive, name, app, data):
    """An administrator's value for a program (its file name, or * for every one)."""
    return {(hive, POLICIES + name, app): ("REG_DWORD" if isinstance(data, int) else "REG_SZ", str(data))}


class Registry:
    """The values the cases write: the channels' entries (the machine's in its
    32-bit view), the policies (in the machine's own view). Each case names
    all it wants; the rest of what was written before is deleted, and only
    what differs is written again."""

    def __init__(self):
        self.now = {}

    def reg(self, *args):
        return subprocess.run(["wine", "reg"] + list(args), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode

    @staticmethod
    def view(hive, key):
        if hive != "HKLM":
            return []
        return ["/reg:32"] if key.startswith(CLIENT_STATE) else ["/reg:64"]

    def set(self, machine=None, user=None, values=None):
        wanted = dict(values or {})
        if machine:
            wanted.update(channel("HKLM", "stable", machine))
        if user:
            wanted.update(channel("HKCU", "stable", user))
        for (hive, key, name) in [where for where in self.now if where not in wanted]:
            self.reg("delete", hive + "\\" + key, "/v", name, "/f", *self.view(hive, key))
            del self.now[(hive, key, name)]
        for (hive, key, name), (kind, data) in wanted.items():
            if self.now.get((hive, key, name)) == (kind, data):
                continue
            if self.reg("add", hive + "\\" + key, "/v", name, "/t", kind, "/d", data, "/f", *self.view(hive, key)):
                raise AssertionError("wine reg add %s\\%s %s failed" % (hive, key, name))
            self.now[(hive, key, name)] = (kind, data)


registry = Registry()


def setUpModule():
    os.umask(0o022)  # before the prefix's server starts: what a folder made without an access list gets
    set_up()
    drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
    for path, content in FOLDERS.values():
        lay_out(os.path.join(drive_c, *path.split("\\")), content)


def tearDownModule():
    tear_down()


def first_page(title):
    return f"complete-environment\ncomplete-controller\ntitle {title}\nsnapshot\nclose\n"


def plant_in(subfolder):
    """A scripted loader library in a folder of the run that is not the program's."""
    def prepare(run_folder):
        os.makedirs(os.path.join(run_folder, subfolder))
        shutil.copy(SCRIPTED, os.path.join(run_folder, subfolder, "WebView2Loader.dll"))
    return prepare


class Runtime(WineCase):
    def assertStartedThroughRuntime(self, run, runtime_type, dll, title, user_data=None, arguments=None):
        """One call of the runtime's entry, with our options, for the folder the program works out (or the one
        given) and the switches given; then the first page."""
        calls = run.calls("CreateWebViewEnvironmentWithOptionsInternal ")
        self.assertEqual(len(calls), 1, run)
        m = re.match(r"CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=(\d+) runtimeType=(\d+) "
                     r"userDataFolder=(.*) dll=(.*) -> 0+$", calls[0])
        self.assertTrue(m, run)
        self.assertEqual((m.group(1), m.group(2)), ("1", str(runtime_type)), run)
        if user_data:
            self.assertEqual(m.group(3), user_data, run)
        else:
            self.assertRegex(m.group(3), r"^[A-Za-z]:\\[^%]*\\bds\.exe\.WebView2$")
        self.assertEqual(m.group(4).lower(), dll.lower(), run)
        self.assertIn("options.get_TargetCompatibleBrowserVersion -> 00000000 137.0.3296.44", run.log)
        self.assertIn("options.get_AdditionalBrowserArguments -> 00000000 " + (arguments or "(null)"), run.log)
        self.assertEqual(run.calls("CreateCoreWebView2EnvironmentWithOptions"), [], "no loader library was used")
        self.assertEqual(run.snapshots(), [(caption_of(title), units(HOME))], run)
        self.assertIn("runtime type %d" % runtime_type, run.stderr, run)
        self.assertCleanEnd(run, "runtime")
        self.assertEqual(run.log[-2], "DllCanUnloadNow -> 00000000", "asked before it was freed")

    def test_the_runtime_is_found_as_the_loader_library_finds_it(self):
        # name, registry (machine, person), the variable, more for the run, the runtime expected, refusals said
        relative = lambda run_folder: lay_out(os.path.join(run_folder, "runtime"), RUNTIME)
        cases = [
            ("per-user", None, folder("user"), None, {}, (0, folder("user")),
             ["HKLM\\" + KEY + "\\EBWebView: not set", "no loader library at "]),
            ("per-machine-32-bit-view", folder("machine"), folder("user"), None, {}, (0, folder("machine")), []),
            ("variable-over-both", folder("machine"), folder("user"), folder("fixed"), {}, (1, folder("fixed")), []),
            ("variable-relative-to-the-program", None, None, "runtime", {"prepare": relative}, (1, None), []),
            ("too-old", folder("old"), folder("user"), None, {}, (0, folder("user")),
             ["version 85.0.564.70 is older than 86.0.616.0"]),
            ("folder-without-dll", folder("empty"), folder("user"), None, {}, (0, folder("user")),
             ["no runtime at " + folder("empty") + DLL]),
            ("not-a-library-and-no-entry", folder("no-entry"), folder("user"), folder("broken"), {},
             (0, folder("user")),
             [folder("broken") + DLL + " cannot be loaded (error ",
              folder("no-entry") + DLL + " has no entry CreateWebViewEnvironmentWithOptionsInternal"]),
            ("loader-planted-in-the-working-folder", None, folder("user"), None,
             {"prepare": plant_in("work"), "cwd": "work"}, (0, folder("user")), []),
            ("loader-planted-on-path", None, folder("user"), None,
             {"prepare": plant_in("on-path"), "path": "on-path"}, (0, folder("user")), []),
        ]
        for name, machine, user, variable, more, (runtime_type, where), refusals in cases:
            with self.subTest(name):
                registry.set(machine, user)
                run_folder = os.path.join(os.environ["SELVARA_WINE_WORK"], "runs", name)
                extra = {VARIABLE: variable} if variable else {}
                if "path" in more:
                    extra["WINEPATH"] = windows_path(os.path.join(run_folder, more["path"]))
                cwd = os.path.join(run_folder, more["cwd"]) if "cwd" in more else None
                run = Run(name, first_page(name), loader=None, prepare=more.get("prepare"), cwd=cwd, extra=extra)
                dll = (where or windows_path(os.path.join(run_folder, "runtime"))) + DLL
                self.assertStartedThroughRuntime(run, runtime_type, dll, name)
                for refusal in refusals:
                    self.assertIn(refusal, run.stderr, run)

    def test_what_administrators_set_is_taken_as_the_loader_library_takes_it(self):
        fixed, user, machine = folder("fixed"), folder("user"), folder("machine")
        profiles = r"C:\Profiles\Selvara\Policy"  # none of its levels there before the run
        mine = r"C:\Mine\Selvara"
        said_for = "using the runtime %s (%s), runtime type %d"
        # name, registry values, variables, the program's file name, the runtime used (type, folder),
        # the user-data folder given (None: the program's own), the switches given, lines said
        cases = [
            ("policy-for-the-program-by-name",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "BrowserExecutableFolder", "selvara-browser.exe", fixed)},
             {}, None, (1, fixed), None, None,
             ["policy HKLM BrowserExecutableFolder selvara-browser.exe: " + fixed,
              said_for % (fixed + DLL, "policy HKLM BrowserExecutableFolder selvara-browser.exe", 1)]),
            ("policy-for-the-name-it-was-renamed-to",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "BrowserExecutableFolder", "selvara-browser.exe", folder("empty")),
              **policy("HKCU", "BrowserExecutableFolder", "Portal.exe", fixed)},
             {}, "Portal.exe", (1, fixed), None, None,
             ["policy HKCU BrowserExecutableFolder Portal.exe: " + fixed]),
            ("policy-for-every-program-of-the-machine",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "BrowserExecutableFolder", "*", fixed),
              **policy("HKCU", "BrowserExecutableFolder", "selvara-browser.exe", folder("broken"))},
             {}, None, (1, fixed), None, None,
             ["policy HKLM BrowserExecutableFolder *: " + fixed]),
            ("variable-over-policy",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "BrowserExecutableFolder", "selvara-browser.exe", folder("broken"))},
             {VARIABLE: fixed}, None, (1, fixed), None, None,
             ["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: " + fixed]),
            ("beta-only", channel("HKCU", "beta", folder("beta")), {}, None, (0, folder("beta")), None, None,
             ["stable channel, HKLM\\" + KEY + "\\EBWebView: not set",
              said_for % (folder("beta") + DLL,
                          "beta channel, HKCU\\" + CLIENT_STATE + CHANNELS["beta"] + "\\EBWebView", 0)]),
            ("canary-first",
             {**channel("HKLM", "stable", machine), **channel("HKCU", "canary", folder("canary")),
              **policy("HKLM", "ChannelSearchKind", "*", 1)},
             {}, None, (0, folder("canary")), None, None,
             ["policy HKLM ChannelSearchKind *: 1 (the least stable channel first)"]),
            ("channel-filter",
             {**channel("HKLM", "stable", machine), **channel("HKCU", "beta", folder("beta")),
              **channel("HKCU", "canary", folder("canary")),
              **policy("HKCU", "ReleaseChannels", "selvara-browser.exe", "3,1")},
             {}, None, (0, folder("beta")), None, None,
             ["policy HKCU ReleaseChannels selvara-browser.exe: 3,1 (beta, canary)",
              "stable channel: left out by policy HKCU ReleaseChannels selvara-browser.exe"]),
            ("user-data-folder-and-switches-from-policies",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "UserDataFolder", "*", r"C:\Everyone"),
              **policy("HKCU", "UserDataFolder", "selvara-browser.exe", profiles),
              **policy("HKCU", "AdditionalBrowserArguments", "*", "--lang=fr --disable-features=Translate")},
             {}, None, (0, user), profiles, "--lang=fr --disable-features=Translate",
             ["policy HKLM UserDataFolder *: passed over, this one is only taken for a program by name",
              "policy HKCU UserDataFolder selvara-browser.exe: " + profiles,
              "policy HKCU AdditionalBrowserArguments *: --lang=fr --disable-features=Translate"]),
            ("user-data-folder-from-the-variable",
             {**channel("HKCU", "stable", user),
              **policy("HKLM", "UserDataFolder", "selvara-browser.exe", profiles)},
             {"WEBVIEW2_USER_DATA_FOLDER": mine}, None, (0, user), mine, None,
             ["WEBVIEW2_USER_DATA_FOLDER: " + mine]),
        ]
        for name, values, variables, exe_name, (runtime_type, where), user_data, arguments, said in cases:
            with self.subTest(name):
                for top in (r"C:\Profiles", r"C:\Mine", r"C:\Everyone"):
                    shutil.rmtree(unix_path(top), ignore_errors=True)
                registry.set(values=values)
                run = Run(name, first_page(name), loader=None, extra=variables,
                          exe_name=exe_name or "selvara-browser.exe")
                self.assertStartedThroughRuntime(run, runtime_type, where + DLL, name, user_data, arguments)
                for line in said:
                    self.assertIn("page engine: " + line + "\n", run.stderr.replace("\r\n", "\n"), run)
                self.assertFalse(os.path.exists(unix_path(r"C:\Everyone")), run)
                if user_data:
                    # Each level the program made is the person's alone. Wine keeps a folder's access
                    # list as its mode: the person's entry gives owner and group bits, and a folder
                    # made without one would have the others' bits of the umask (022, setUpModule).
                    parts = user_data.split("\\")
                    for depth in range(2, len(parts) + 1):
                        level = unix_path("\\".join(parts[:depth]))
                        self.assertTrue(os.path.isdir(level), level)
                        self.assertEqual(stat.S_IMODE(os.stat(level).st_mode) & 0o007, 0,
                                         "%s is open to others: %o" % (level, os.stat(level).st_mode))

    def test_a_loader_library_beside_the_program_comes_first(self):
        registry.set(folder("machine"), folder("user"))
        run = Run("loader-beside", first_page("Loader"), extra={VARIABLE: folder("fixed")})
        self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions ")), 1, run)
        self.assertEqual(run.calls("CreateWebViewEnvironmentWithOptionsInternal"), [], run)
        self.assertEqual(run.snapshots(), [(caption_of("Loader"), units(HOME))], run)
        self.assertIn("using the loader library ", run.stderr, run)
        self.assertCleanEnd(run)

    def test_a_failed_start_is_tried_once_more_unless_another_would_fail_alike(self):
        usable = "click Morvane\nsnapshot\nclose\n"
        # name, script, calls of the entry, the caption reached (else the window left usable)
        cases = [
            ("fails-then-starts", "complete-environment 80004005\n" + first_page("Again"), 2, "Again"),
            ("fails-twice", "complete-environment 80004005\ncomplete-environment 80070005\n" + usable, 2, None),
            ("folder-in-use-otherwise", "complete-environment 8007139f\n" + usable, 1, None),
            ("parent-window-gone", "complete-environment 80004004\n" + usable, 1, None),
        ]
        registry.set(None, folder("user"))
        for name, script, calls, title in cases:
            with self.subTest(name):
                run = Run(name, script, loader=None)
                self.assertEqual(len(run.calls("CreateWebViewEnvironmentWithOptionsInternal ")), calls, run)
                self.assertEqual(run.stderr.count("trying once more"), calls - 1, run)
                if title:
                    self.assertEqual(run.snapshots(), [(caption_of(title), units(HOME))], run)
                    self.assertCleanEnd(run, "runtime")
                else:
                    self.assertEqual(run.snapshots(), [(units("Form1"), units(MORVANE))], run)
                    self.assertFalse(run.calls("environment.") + run.calls("view."), run)
                    self.assertLoaderFreed(run, "runtime")
                    self.assertEqual(run.code, 0, run)

    def test_a_runtime_still_busy_when_the_window_is_gone_stays_loaded(self):
        registry.set(None, folder("user"))
        run = Run("busy-at-unload", "busy-at-unload\n" + first_page("Busy"), loader=None)
        self.assertEqual(run.snapshots(), [(caption_of("Busy"), units(HOME))], run)
        self.assertEqual(run.log[-2:], ["DllCanUnloadNow -> 00000001", "runtime loaded until the process ended"], run)
        self.assertEqual(run.code, 0, run)

    def test_without_any_runtime_the_window_stays_usable_and_says_why(self):
        registry.set(None, None)
        run = Run("no-runtime", loader=None, drive="Morvane")
        self.assertIn("clicked=1", run.driven, run)
        self.assertIn("caption=%s field=%s boxes=0" % (units("Form1"), units(MORVANE)), run.driven, run)
        self.assertEqual(run.log, [], run)
        self.assertEqual(run.code, 0, run)
        for said in ["no loader library at ", "HKLM\\" + KEY + "\\EBWebView: not set",
                     "HKCU\\" + KEY + "\\EBWebView: not set", "no page engine: "]:
            self.assertIn(said, run.stderr, run)


def shell(*steps):
    """The shell's part, once the first page has its title: each step once the one before has
    been recorded (Shell.cpp)."""
    return lambda log_path: ([SHELL, windows_path(log_path), "wait raised DocumentTitleChanged"] + list(steps) +
                             ["caption", "close"])


SW_SHOWMINNOACTIVE = 7
# What the runtime hears of the window's life.
LIFE = ("controller.put_IsVisible ", "controller.NotifyParentWindowPositionChanged", "view.QueryInterface(ICoreWebView2_3)",
        "view.TrySuspend", "view.Resume")
SHOWN, HIDDEN = "controller.put_IsVisible 1", "controller.put_IsVisible 0"
SUSPENDED = ["view.QueryInterface(ICoreWebView2_3) -> 00000000", "view.TrySuspend -> 00000000",
             "view.TrySuspend completed suspended -> 00000000"]
MOVED = "controller.NotifyParentWindowPositionChanged"


class WindowLife(WineCase):
    """The real program without a loader library, its window moved, minimised
    and restored from outside as the shell does: what the runtime is told."""

    def run_life(self, name, title, outside, flags="", launcher=None):
        registry.set(None, folder("user"))
        run = Run(name, flags + f"complete-environment\ncomplete-controller\ntitle {title}\n", loader=None,
                  outside=outside, launcher=launcher)
        # The first page is still there: one view, one navigation, its title in the caption.
        self.assertEqual(run.calls("view.Navigate "), ["view.Navigate " + HOME], run)
        self.assertEqual(len(run.calls("controller.get_CoreWebView2")), 1, run)
        self.assertIn("caption=" + caption_of(title), run.driven, run)
        self.assertCleanEnd(run, "runtime")
        made = run.index("step complete-controller")
        self.assertFalse([line for line in run.log[:made] if line.startswith(LIFE)], run)
        return run, [line for line in run.log[made:] if line.startswith(LIFE)]

    def test_a_move_from_outside_tells_the_engine_where_its_window_now_is(self):
        run, life = self.run_life("moved", "Moved", shell("move 200 150", "wait " + MOVED, "move 260 190",
                                                          "wait " + MOVED))
        hosts = re.findall(r"host at (-?\d+,-?\d+)", run.driven)
        self.assertEqual(len(hosts), 2, run)
        self.assertNotEqual(hosts[0], hosts[1], run)
        self.assertEqual(life, [SHOWN] + [MOVED + " at " + at for at in hosts], run)

    def test_minimising_hides_and_suspends_restoring_resumes_and_shows(self):
        refused = "page engine: suspending the hidden page failed (HRESULT 0x80004005)"
        # name, the runtime's flags, the shell's steps, what the runtime hears after the view's own
        # put_IsVisible 1 (moves without where), what the program says
        cases = [
            ("minimise-restore", "suspendable\n",
             ["other", "minimize", "wait view.TrySuspend completed", "restore", "wait " + SHOWN],
             [HIDDEN] + SUSPENDED + ["view.Resume", SHOWN], None),
            ("maximise-from-minimised", "suspendable\n",
             ["minimize", "wait view.TrySuspend completed", "maximize", "wait " + SHOWN],
             [HIDDEN] + SUSPENDED + [MOVED, "view.Resume", SHOWN], None),
            ("runtime-without-ICoreWebView2_3", "",
             ["minimize", "wait " + HIDDEN, "restore", "wait " + SHOWN],
             [HIDDEN, "view.QueryInterface(ICoreWebView2_3) -> 80004002", SHOWN], None),
            ("suspension-refused", "suspendable\nsuspend-refused 80004005\n",
             ["minimize", "wait view.TrySuspend", "restore", "wait " + SHOWN],
             [HIDDEN, "view.QueryInterface(ICoreWebView2_3) -> 00000000", "view.TrySuspend -> 80004005", SHOWN],
             refused),
        ]
        for name, flags, steps, heard, said in cases:
            with self.subTest(name):
                run, life = self.run_life(name, name, shell(*steps), flags)
                self.assertEqual([line.split(" at ")[0] for line in life], [SHOWN] + heard, run)
                if "other" in steps:
                    self.assertIn("other in front", run.driven, "the window was deactivated, and nothing followed")
                if said:
                    self.assertIn(said, run.stderr, run)

    def test_a_window_started_minimised_makes_its_view_hidden_and_shows_it_on_restore(self):
        run, life = self.run_life("started-minimised", "Hidden", shell("restore", "wait " + SHOWN), "suspendable\n",
                                  launcher=[SHELL, "launch", str(SW_SHOWMINNOACTIVE)])
        self.assertEqual(life, [HIDDEN, SHOWN], run)
        self.assertLess(run.index(HIDDEN), run.index("view.Navigate " + HOME), "hidden before its first page")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"] + sys.argv[1:])
