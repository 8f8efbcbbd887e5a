#!/usr/bin/env python3
"""selvara-browser.exe under Wine, its Win32 toolkit and our WebView2 engine,
against a loader library of ours that plays the runtime's part
(ScriptedLoader.cpp): each case gives it a script, runs the program beside
it, and reads back the calls it received.

Environment: SELVARA_BROWSER (selvara-browser.exe), SELVARA_SCRIPTED_LOADER and
SELVARA_LOADER_WITHOUT_ENTRY (the two WebView2Loader.dll builds),
SELVARA_WINE_DRIVER (drives the window from outside), SELVARA_WINE_WORK (a
folder under the build tree for the Wine prefix and the runs)."""
import os
import re
import subprocess
import sys
import time
import unittest

import wine_run

from wine_run import Run, WineCase, caption_of, set_up, tear_down, title_units, units

WITHOUT_ENTRY = os.environ["SELVARA_LOADER_WITHOUT_ENTRY"]

HOME = "https://www.selvara.com"
MORVANE = "https://www.morvane.com"
BACK, FORWARD, REFRESH = "← 后退", "前进 →", "刷新"
FAILED_TO_CREATE = "Failed to create Edge browser control"


def setUpModule():
    set_up()


def tearDownModule():
    tear_down()


class Wine(WineCase):
    def test_first_page_events_and_close(self):
        # Each title, with \\u escapes for lone code units, and the caption it gives: 18 code units of it.
        captions = [
            ("", " ...  - Orlimar"),
            ("Hello", "Hello ...  - Orlimar"),
            ("abcdefghijklmnopqr", "abcdefghijklmnopqr ...  - Orlimar"),
            ("abcdefghijklmnopqrs", "abcdefghijklmnopqr ...  - Orlimar"),
            ("A title of thirty code units!!", "A title of thirty  ...  - Orlimar"),
            ("abcdefghijklmnopq\\ud83d\\ude00z", "abcdefghijklmnopq\\ud83d ...  - Orlimar"),
            ("\\udc00 lone low", "\\udc00 lone low ...  - Orlimar"),
            ("全角の題名は十八単位で切れるかどうか", "全角の題名は十八単位で切れるかどうか ...  - Orlimar"),
        ]
        titles = [title for title, _ in captions]
        script = [f"click {BACK}", f"click {FORWARD}", f"click {REFRESH}", "click Morvane", "type example.org/x",
                  "complete-environment", "complete-controller", "snapshot"]
        for t in titles:
            script += [f"title {t}", "snapshot"]
        script += ["source https://example.org/next new", "snapshot", "text half-typed",
                   "source https://example.org/next#part same", "snapshot",
                   "source about:blank new", "snapshot",
                   "new-window https://popup.example/a accept", "new-window http://popup.example/b refuse",
                   "new-window javascript:alert(1) accept", "new-window data:text/html,x refuse",
                   "resize 1000 700", f"click {BACK}", f"click {FORWARD}", f"click {REFRESH}", "close"]
        run = Run("first-page", "\n".join(script) + "\n")

        # Before the view: the requests only replace the pending address, history commands do nothing.
        envs = run.calls("CreateCoreWebView2EnvironmentWithOptions ")
        self.assertEqual(len(envs), 1, run)
        self.assertRegex(envs[0], r"browserExecutableFolder=\(null\) userDataFolder=[A-Za-z]:\\[^%]*\\bds\.exe\.WebView2 -> 0+$")
        self.assertIn("options.QueryInterface(EnvironmentOptions2) -> 80004002", run.log)
        self.assertIn("options.get_TargetCompatibleBrowserVersion -> 00000000 137.0.3296.44", run.log)
        self.assertIn("options.get_AdditionalBrowserArguments -> 00000000 (null)", run.log)
        self.assertIn("options.get_Language -> 00000000 (null)", run.log)
        self.assertIn("options.get_AllowSingleSignOnUsingOSPrimaryAccount 0", run.log)
        self.assertEqual(len(run.calls("environment.CreateCoreWebView2Controller ")), 1, run)
        self.assertIn("client=1418x679", run.calls("environment.CreateCoreWebView2Controller ")[0])

        # The view: sized, shown, subscribed, and only then the last request
        # opened. The clicks before took the focus from its host: the page is
        # not given it.
        created = run.index("step complete-controller")
        view_calls = [line for line in run.log[created:] if line.startswith(("controller.", "view."))]
        self.assertEqual(view_calls[:16], [
            "controller.get_CoreWebView2", "controller.put_Bounds 0 0 1418 679", "controller.put_IsVisible 1",
            "view.add_SourceChanged token=1", "view.add_DocumentTitleChanged token=2",
            "view.add_NewWindowRequested token=3", "view.add_ProcessFailed token=4",
            "controller.add_MoveFocusRequested token=5", "controller.add_AcceleratorKeyPressed token=6",
            "view.add_PermissionRequested token=7", "view.add_ContainsFullScreenElementChanged token=8",
            "view.QueryInterface(ICoreWebView2_18) -> 00000000", "view.add_LaunchingExternalUriScheme token=9",
            "view.QueryInterface(ICoreWebView2_13) -> 00000000", "view.get_Profile",
            "view.Navigate https://example.org/x"], run)
        self.assertEqual(run.calls("controller.MoveFocus"), [], run)
        navigations = run.calls("view.Navigate ")
        self.assertEqual(navigations[0], "view.Navigate https://example.org/x", run)
        self.assertFalse([line for line in run.log[:created] if line.startswith(("view.", "controller."))], run)

        snaps = run.snapshots()
        self.assertEqual(snaps[0], (units("Form1"), units("example.org/x")), "the field keeps what was typed")
        for i, (t, caption) in enumerate(captions):
            self.assertEqual(snaps[1 + i][0], " ".join(title_units(caption)), (t, run))
        after_titles = snaps[1 + len(titles):]
        self.assertEqual(after_titles[0][1], units("https://example.org/next"), run)
        self.assertEqual(after_titles[1][1], units("half-typed"), "same document: the field stays")
        self.assertEqual(after_titles[2][1], units("about:blank"), run)

        # New windows: web addresses open in the same view, then the view is offered.
        def request(step):
            start = run.index("step new-window " + step)
            end = next(i for i in range(start, len(run.log)) if run.log[i].startswith("raised NewWindowRequested"))
            return [re.sub(r" #\d+", "", line) for line in run.log[start + 1:end] if not line.startswith("string-")]
        # The address is read twice: once for the other-program rule, once by the window's handler.
        self.assertEqual(request("https://popup.example/a accept"), [
            "args.get_Uri https://popup.example/a", "args.get_Uri https://popup.example/a",
            "view.Navigate https://popup.example/a",
            "args.put_NewWindow same-view -> 00000000"])
        self.assertEqual(request("http://popup.example/b refuse"), [
            "args.get_Uri http://popup.example/b", "args.get_Uri http://popup.example/b",
            "view.Navigate http://popup.example/b",
            "args.put_NewWindow same-view -> 8007139f", "args.put_Handled 1"])
        self.assertEqual(request("javascript:alert(1) accept"),
                         ["args.get_Uri javascript:alert(1)"] * 2 + ["args.put_Handled 1"])
        self.assertEqual(request("data:text/html,x refuse"), ["args.get_Uri data:text/html,x"] * 2 + ["args.put_Handled 1"])
        self.assertTrue(all(line.endswith("-> 00000000") for line in run.calls("raised ")), run)

        # The host's resizes reach the view; history commands reach it once it exists.
        self.assertIn("controller.put_Bounds 0 0 984 644", run.log)
        self.assertEqual(len(run.calls("string-freed ")), 21, "8 titles, 5 sources, 4 addresses read twice and freed")
        tail = run.log[run.index("step resize 1000 700"):]
        self.assertEqual([line for line in tail if line in ("view.GoBack", "view.GoForward", "view.Reload")],
                         ["view.GoBack", "view.GoForward", "view.Reload"], run)
        self.assertCleanEnd(run)

    def test_a_page_asks_in_the_bar_and_the_answer_is_kept_by_the_program(self):
        maps = "https://maps.example"
        script = ["complete-environment", "complete-controller", f"source {HOME}/ new",
                  # The camera, by the person's click: asked in the bar; a click at once does not count.
                  f"permission 2 {HOME} user", "bar", "answer-now Allow", "answer Allow",
                  # Asked again: the kept Allow answers at once, with no bar.
                  f"permission 2 {HOME}", "bar",
                  # A notification: asked, blocked, and the runtime shows none; the next one is not asked.
                  f"notification {HOME}", "answer Block", f"notification {HOME}", "bar",
                  # Allowed for another site, its notification is the runtime's own to show.
                  "notification https://chat.example", "answer Allow", "notification https://chat.example",
                  # A kind that stays the runtime's own: left to it, as before.
                  f"permission 5 {HOME}",
                  # A frame of another site asks for the location; the page goes before the person answers.
                  f"permission 3 {maps}", "bar", f"source {HOME}/next new", "bar",
                  # Still waiting when the window closes: denied while the view can be told.
                  f"permission 1 {HOME}", "bar", "close"]
        run = Run("permissions", "\n".join(script) + "\n")

        def answered(n):
            return [line for line in run.log if line.startswith(f"permission #{n} ")
                    and ("completed" in line or "answered" in line or "released" in line)]

        self.assertIn(f"permission #1 kind=2 origin={HOME} user=1", run.log)
        self.assertIn("permission #1 GetDeferral", run.log)
        bars = run.calls("bar ")
        self.assertIn("camera", bars[0], run)
        self.assertIn("www.selvara.com", bars[0], run)
        # The click while the bar had just appeared answered nothing.
        early = run.index("step answer-now Allow")
        self.assertLess(run.index("step answer Allow"), run.index("permission #1 completed state=1 saves-in-profile=0"))
        self.assertFalse([line for line in run.log[early:run.index("step answer Allow")] if "completed" in line], run)
        self.assertEqual(answered(1), ["permission #1 completed state=1 saves-in-profile=0"], run)
        self.assertEqual(answered(2), ["permission #2 completed state=1 saves-in-profile=0"], run)
        self.assertEqual(bars[1], "bar none", "a kept decision asks nothing")
        self.assertEqual(answered(3), ["permission #3 completed state=2 saves-in-profile=0, notification not shown"], run)
        self.assertEqual(answered(4), ["permission #4 completed state=2 saves-in-profile=0, notification not shown"], run)
        self.assertEqual(bars[2], "bar none", run)
        shown = "state=1 saves-in-profile=0, notification shown by the runtime"
        self.assertEqual(answered(5), [f"permission #5 completed {shown}"], run)
        self.assertEqual(answered(6), [f"permission #6 completed {shown}"], run)
        self.assertEqual(answered(7), ["permission #7 answered in the handler state=0 saves-in-profile=1"], run)
        self.assertNotIn("permission #7 GetDeferral", run.log)
        # The frame's question names both sites; the navigation denies it and takes the bar away.
        self.assertIn("maps.example", bars[3], run)
        self.assertIn("www.selvara.com", bars[3], run)
        self.assertEqual(answered(8), ["permission #8 completed state=2 saves-in-profile=0"], run)
        self.assertLess(run.index("permission #8 completed state=2 saves-in-profile=0"),
                        run.log.index("step bar", run.index(f"step source {HOME}/next new")), run)
        self.assertEqual(bars[4], "bar none", run)
        self.assertIn("microphone", bars[5], run)
        self.assertEqual(answered(9), ["permission #9 completed state=2 saves-in-profile=0"], run)
        self.assertLess(run.index("permission #9 completed state=2 saves-in-profile=0"), run.index("controller.Close"))
        self.assertCleanEnd(run)

    def write_decisions(self, lines):
        """The program's kept decisions, as an earlier run left them in the profile; gone after the case."""
        users = os.path.join(wine_run.env["WINEPREFIX"], "drive_c", "users")
        user = next(name for name in os.listdir(users) if name != "Public")
        folder = os.path.join(users, user, "AppData", "Local", "bds.exe.WebView2")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "site-decisions.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write("# selvara site decisions 1\n" + "".join("\t".join(line) + "\n" for line in lines))
        self.addCleanup(lambda: os.path.exists(path) and os.remove(path))

    def test_the_runtime_keeps_the_programs_decisions_and_only_those(self):
        chat, stale = "https://chat.example", "https://stale.example"
        self.write_decisions([(HOME, "camera", "allow"), (HOME, "notifications", "block"),
                              (chat, "geolocation", "allow"),
                              # A kind the runtime has no state for: not told.
                              (HOME, "screen-share", "block")])
        script = [
            # What the runtime kept from earlier runs: a site the program keeps nothing for,
            # a state the program decided otherwise, and a kind that is the runtime's own (MIDI).
            f"saved-permission 3 {stale} 1", f"saved-permission 2 {HOME} 2", f"saved-permission 11 {HOME} 1",
            "complete-environment", "complete-controller", f"source {HOME}/ new", "saved-permissions",
            # New decisions reach the runtime before the page has its answer.
            f"permission 1 {HOME} user", "answer Block", f"permission 3 {HOME} user", "answer Allow",
            "saved-permissions", "close"]
        run = Run("runtime-decisions", "\n".join(script) + "\n")

        navigate = run.index(f"view.Navigate {HOME}")
        told = run.calls("profile.SetPermissionState kind=")
        self.assertEqual([line for line in run.log[:navigate] if line.startswith(("profile.", "view.get_Profile"))], [
            "view.get_Profile", "profile.QueryInterface(ICoreWebView2Profile4) -> 00000000",
            f"profile.SetPermissionState kind=2 origin={HOME} state=1",
            f"profile.SetPermissionState kind=3 origin={chat} state=1",
            f"profile.SetPermissionState kind=4 origin={HOME} state=2",
            "profile.GetNonDefaultPermissionSettings"], run)
        # The list read back: what the program keeps nothing for is forgotten; the runtime's own kind stays.
        self.assertEqual(told[3], f"profile.SetPermissionState kind=3 origin={stale} state=0", run)
        first = run.index("step saved-permissions")
        self.assertEqual(run.calls("profile keeps ")[:4], [
            f"profile keeps kind=2 origin={HOME} state=1", f"profile keeps kind=3 origin={chat} state=1",
            f"profile keeps kind=4 origin={HOME} state=2", f"profile keeps kind=11 origin={HOME} state=1"], run)
        self.assertLess(run.index(f"profile.SetPermissionState kind=3 origin={stale} state=0"), first, run)
        # Blocked, then allowed: each told, before the page's request is completed.
        for kind, state in ((1, 2), (3, 1)):
            line = f"profile.SetPermissionState kind={kind} origin={HOME} state={state}"
            self.assertIn(line, told, run)
            answered = next(l for l in run.log if l.startswith("permission #") and f"completed state={state}" in l
                            and run.log.index(l) > run.index(f"step permission {kind} {HOME} user"))
            self.assertLess(run.index(line), run.index(answered), run)
        self.assertEqual(run.calls("profile keeps ")[4:], [
            f"profile keeps kind=1 origin={HOME} state=2", f"profile keeps kind=2 origin={HOME} state=1",
            f"profile keeps kind=3 origin={chat} state=1", f"profile keeps kind=3 origin={HOME} state=1",
            f"profile keeps kind=4 origin={HOME} state=2", f"profile keeps kind=11 origin={HOME} state=1"], run)
        self.assertEqual(len(told), 6, run)
        self.assertNotIn("failed", run.stderr, run)
        self.assertCleanEnd(run)

    def test_a_runtime_that_refuses_the_decisions_leaves_the_program_answering(self):
        def refused(kind, hr):
            return f"selvara-browser: page engine: telling the runtime the {kind} decision for {HOME} failed (HRESULT {hr})"
        cases = [
            # script word, and what stderr says: one line for each decision the runtime would not take
            ("permission-state-refused 80070057", [refused("camera", "0x80070057"), refused("microphone", "0x80070057")]),
            ("permission-state-fails 80004005", [refused("camera", "0x80004005"), refused("microphone", "0x80004005")]),
            ("without-permission-state", ["selvara-browser: page engine: this runtime cannot be told the sites' "
                                          "decisions; a page may read \"prompt\" where the program will answer "
                                          "without asking"]),
        ]
        for word, said in cases:
            with self.subTest(word):
                self.write_decisions([(HOME, "camera", "allow")])
                script = [word, "complete-environment", "complete-controller", f"source {HOME}/ new",
                          f"permission 2 {HOME} user", f"permission 1 {HOME} user", "answer Block",
                          "saved-permissions", "close"]
                run = Run("runtime-refuses", "\n".join(script) + "\n")
                lines = [line for line in run.stderr.replace("\r\n", "\n").splitlines()
                         if "page engine:" in line and "using the loader library" not in line]
                self.assertEqual(lines, said, run)
                # The page is answered from the program's decisions all the same, and they are kept.
                self.assertIn("permission #1 completed state=1 saves-in-profile=0", run.log, run)
                self.assertIn("permission #2 completed state=2 saves-in-profile=0", run.log, run)
                self.assertIn("profile keeps nothing", run.log, run)
                self.assertCleanEnd(run)

    def test_the_pages_full_screen_covers_the_monitor_and_gives_the_window_back(self):
        script = ["complete-environment", "complete-controller", f"source {HOME}/ new", "window",
                  "fullscreen on", "window", "fullscreen off", "window",
                  # Maximised, then left by a navigation rather than by the page.
                  "show maximized", "window", "fullscreen on", "window", f"source {HOME}/next new", "window",
                  # Minimised by the desktop in full screen: the page is made to leave it, and the
                  # window comes back as it was.
                  "show normal", "fullscreen on", "show minimized", "window", "show normal", "window",
                  "close"]
        run = Run("full-screen", "\n".join(script) + "\n")
        windows = [dict(kv.split("=", 1) for kv in line.split()[1:]) for line in run.calls("window ")]
        normal, full, back, maximised, full_again, after, minimised, restored = windows
        self.assertEqual((normal["caption"], normal["frame"], normal["maximized"]), ("1", "1", "0"), run)
        self.assertEqual((full["caption"], full["frame"]), ("0", "0"), run)
        self.assertEqual(full["rect"], full["monitor"], "the window covers its whole monitor")
        self.assertEqual(full["buttons"], "0", "the toolbar is hidden")
        self.assertEqual(back, normal, "style, place and toolbar as before")
        self.assertEqual(maximised["maximized"], "1", run)
        self.assertEqual(full_again["rect"], full_again["monitor"], run)
        self.assertEqual(full_again["maximized"], "0", run)
        # Under Wine a window whose full screen a navigation ends comes back at
        # its normal size even when it was maximised before; whether Windows
        # keeps it maximised is for a real machine to tell. The frame, the
        # toolbar and the place to restore to are checked here.
        self.assertEqual({k: after[k] for k in ("caption", "frame", "buttons", "normal", "minimized")},
                         {k: maximised[k] for k in ("caption", "frame", "buttons", "normal", "minimized")}, run)
        self.assertIn("view.get_ContainsFullScreenElement 1", run.log)
        self.assertEqual((minimised["minimized"], minimised["caption"]), ("1", "1"), run)
        minimising = run.index("step show minimized")
        left = run.log[minimising:run.log.index("step show normal", minimising)]
        self.assertIn("view.ExecuteScript if (document.fullscreenElement) document.exitFullscreen();", left, run)
        self.assertEqual(restored, normal, run)
        self.assertCleanEnd(run)

    def test_a_link_to_another_program_is_asked_in_the_bar_and_handed_to_the_shell(self):
        # A scheme of our own, its program a command that writes down what it was handed. Registered
        # for the machine: Wine's merged classes do not show the user's own.
        handed = os.path.join(wine_run.WORK, "handed-over.txt")
        if os.path.exists(handed):
            os.remove(handed)
        key = r"HKLM\Software\Classes\selvara-test"
        command = r"C:\windows\system32\cmd.exe /c echo %1>" + wine_run.windows_path(handed)
        for args in ([key, "/ve", "/d", "URL:Selvara test", "/f"], [key, "/v", "URL Protocol", "/d", "", "/f"],
                     [key + r"\shell\open\command", "/ve", "/d", command, "/f"]):
            subprocess.run(["wine", "reg", "add"] + args, env=wine_run.env, check=True, capture_output=True)

        script = ["complete-environment", "complete-controller", f"source {HOME}/ new",
                  f"external selvara-test:hello {HOME} user", "bar", "answer Open",
                  # The page's script alone: nothing opens, nothing is asked.
                  f"external selvara-test:alone {HOME}", "bar", "close"]
        run = Run("other-program", "\n".join(script) + "\n")
        self.assertIn("external #1 answered in the handler cancel=1", run.log)
        bars = run.calls("bar ")
        self.assertIn("selvara-test:", bars[0], run)
        self.assertIn("selvara.com", bars[0], run)
        self.assertIn("cmd", bars[0], "the program that would open it")
        self.assertIn("external #2 answered in the handler cancel=1", run.log)
        self.assertEqual(bars[1], "bar none", run)
        self.assertEqual(run.calls("view.Navigate "), [f"view.Navigate {HOME}"], "only the start: the portal stays")
        self.assertCleanEnd(run)
        # cmd makes the file before it writes to it: wait for the whole line.
        deadline, seen = time.monotonic() + 60, None
        while not (seen or "").endswith("\n") and time.monotonic() < deadline:
            time.sleep(0.2)
            if os.path.exists(handed):
                with open(handed, encoding="utf-8", errors="replace") as f:
                    seen = f.read()
        self.assertEqual((seen or "").strip(), "selvara-test:hello",
                         "handed over once, the page's own address (%s after 60 s)" % ("no file" if seen is None else repr(seen)))

        # A scheme nobody takes: the bar says so, and the runtime is still told to open nothing.
        run = Run("no-program", "\n".join(["complete-environment", "complete-controller", f"source {HOME}/ new",
                                           f"external selvara-nothing:x {HOME} user", "bar", "close"]) + "\n")
        self.assertIn("external #1 answered in the handler cancel=1", run.log)
        self.assertIn("selvara-nothing:", run.calls("bar ")[0], run)
        self.assertCleanEnd(run)

    def test_a_page_being_left_cannot_take_the_view_back(self):
        storm = "https://www.selvara.com/storm"
        script = ["complete-environment", "complete-controller",
                  f"new-window {storm} accept",        # Home on its way: refused
                  f"source {HOME} new",                # Home arrived
                  f"new-window {storm} accept",        # followed; its document is on the way ...
                  "click 主页",                         # ... when the person asks for Home again
                  f"source {storm} new",               # the page's document arrives first: still leaving
                  f"new-window {storm} accept",        # refused
                  "new-window https://www.selvara.com/b accept user",  # the person's click in the page: followed
                  f"source {HOME} new",                # Home arrived
                  "new-window https://www.selvara.com/c accept",       # followed
                  "close"]
        run = Run("leaving", "\n".join(script) + "\n")
        steps = [i for i, line in enumerate(run.log) if line.startswith("step new-window ")]
        outcomes = []
        for start in steps:
            end = next(i for i in range(start, len(run.log)) if run.log[i].startswith("raised NewWindowRequested"))
            window = run.log[start + 1:end]
            navigated = [line.split()[1] for line in window if line.startswith("view.Navigate ")]
            outcomes.append((navigated, "args.put_Handled 1" in window))
        self.assertEqual(outcomes, [([], True), ([storm], False), ([], True),
                                    (["https://www.selvara.com/b"], False), (["https://www.selvara.com/c"], False)], run)
        self.assertEqual(run.calls("view.Navigate "), [f"view.Navigate {HOME}", f"view.Navigate {storm}",
                                                       f"view.Navigate {HOME}", "view.Navigate https://www.selvara.com/b",
                                                       "view.Navigate https://www.selvara.com/c"], run)
        self.assertCleanEnd(run)

    def test_a_crashed_page_reloads_once_and_other_failures_wait(self):
        run = Run("render-crash", "complete-environment\ncomplete-controller\nprocess-failed 1\nprocess-failed 1\n"
                  "process-failed 2\nprocess-failed 3\nprocess-failed 6\nprocess-failed 9\nclose\n")
        self.assertEqual(run.calls("view.Reload"), ["view.Reload"], run)
        self.assertEqual(run.index("view.Reload"), run.index("step process-failed 1") + 2, run)
        self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions")), 1, run)
        self.assertCleanEnd(run)

    def test_a_lost_engine_is_made_again_in_the_same_host(self):
        run = Run("browser-exit", "complete-environment\ncomplete-controller\n"
                  "source https://www.selvara.com/news new\nprocess-failed 0\n"
                  "complete-environment\ncomplete-controller\ntitle Again\nsnapshot\nclose\n")
        failed = run.index("step process-failed 0")
        self.assertEqual(run.log[failed + 1:failed + 12], [
            "args.get_ProcessFailedKind", "view.remove_SourceChanged token=1", "view.remove_DocumentTitleChanged token=2",
            "view.remove_NewWindowRequested token=3", "view.remove_ProcessFailed token=4",
            "controller.remove_MoveFocusRequested token=5", "controller.remove_AcceleratorKeyPressed token=6",
            "view.remove_PermissionRequested token=7", "view.remove_ContainsFullScreenElementChanged token=8",
            "view.remove_LaunchingExternalUriScheme token=9", "controller.Close"], run)
        envs = run.calls("CreateCoreWebView2EnvironmentWithOptions ")
        self.assertEqual(len(envs), 2, run)
        parents = [line.split()[1] for line in run.calls("environment.CreateCoreWebView2Controller ")]
        self.assertEqual(len(parents), 2, run)
        self.assertEqual(parents[0], parents[1], "the same host window")
        self.assertEqual(run.calls("view.Navigate "), [f"view.Navigate {HOME}", "view.Navigate https://www.selvara.com/news"])
        self.assertEqual(run.snapshots()[-1][0], caption_of("Again"), run)
        self.assertCleanEnd(run)

    def test_completions_inside_the_call_reach_the_window_only_from_the_loop(self):
        run = Run("in-call", "environment-completes-in-call\ncontroller-completes-in-call\ntitle Quick\nsnapshot\nclose\n")
        returned = run.index("CreateCoreWebView2EnvironmentWithOptions returns")
        asked = [i for i, line in enumerate(run.log) if line.startswith("environment.CreateCoreWebView2Controller parent")]
        self.assertEqual(len(asked), 1, run)
        self.assertGreater(asked[0], returned, "the view is asked for only after the environment call returned")
        self.assertGreater(run.index(f"view.Navigate {HOME}"), run.index("environment.CreateCoreWebView2Controller returns"),
                           run)
        self.assertEqual(run.snapshots(), [(caption_of("Quick"), units(HOME))], run)
        self.assertCleanEnd(run)

    def test_environment_failing_leaves_a_usable_window(self):
        for name, script in [("environment-fails", "complete-environment 80004005\n"),
                             ("environment-call-fails", "call-result 80070002\n")]:
            with self.subTest(name):
                run = Run(name, script + "click Morvane\nclick " + REFRESH + "\nsnapshot\nclose\n")
                self.assertEqual(run.snapshots(), [(units("Form1"), units(MORVANE))], run)
                self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions ")), 1, run)
                self.assertFalse(run.calls("environment.") + run.calls("view.") + run.calls("box "), run)
                self.assertLoaderFreed(run)
                self.assertEqual(run.code, 0, run)

    def test_controller_failing_shows_the_error_and_leaves_a_usable_window(self):
        run = Run("controller-fails", "complete-environment\ncomplete-controller 80004005\ndismiss-box\n"
                  "click Morvane\nsnapshot\nclose\n")
        self.assertEqual(run.calls("box "), ["box caption=%s text=%s" % (units("Selvara浏览器"), FAILED_TO_CREATE)], run)
        self.assertEqual(run.snapshots(), [(units("Form1"), units(MORVANE))], run)
        self.assertEqual(len(run.calls("CreateCoreWebView2EnvironmentWithOptions ")), 1, run)
        self.assertFalse(run.calls("view.") + run.calls("controller."), run)
        self.assertLoaderFreed(run)
        self.assertEqual(run.code, 0, run)

    def test_without_the_loader_or_its_entry_the_window_stays_usable(self):
        for name, loader in [("loader-missing", None), ("entry-missing", WITHOUT_ENTRY)]:
            with self.subTest(name):
                run = Run(name, loader=loader, drive="Morvane")
                self.assertIn("clicked=1", run.driven, run)
                self.assertIn("caption=%s field=%s boxes=0" % (units("Form1"), units(MORVANE)), run.driven, run)
                self.assertEqual(run.log, [], run)
                self.assertEqual(run.code, 0, run)


class Keyboard(WineCase):
    """The keyboard focus between the window's controls and the page, and the
    window's keys pressed in the page, against the controller's notices."""

    def focus_after(self, run, step):
        """What the first 'focus' step after a step found to have the focus."""
        start = run.index("step " + step)
        return next(line for line in run.log[start:] if line.startswith("focus "))

    def notice(self, run, step):
        """The calls from a scripted notice's step to its end."""
        start = run.index("step " + step)
        end = next(i for i in range(start, len(run.log)) if run.log[i].startswith("raised "))
        return run.log[start + 1:end + 1]

    def test_the_page_takes_the_focus_by_its_reason_and_gives_it_back_to_the_toolbar(self):
        script = ["complete-environment", "complete-controller", "focus",
                  "key tab", "focus",                  # the host (no page to take it) passes Tab on: Go
                  "key shift+tab", "focus",            # back into the host from Go: the page's last element
                  "move-focus-requested next", "focus",
                  "move-focus-requested previous", "focus",
                  "key tab", "focus",                  # from the field, last in the toolbar, into the page
                  "close"]
        run = Run("focus-moves", "\n".join(script) + "\n")
        host = "focus class=SelvaraBrowserHost text=-"
        go = "focus class=Button text=" + units("转到")
        field = "focus class=Edit text=%s selected=0-%d of %d" % (units(HOME), len(HOME), len(HOME))
        self.assertEqual([line for line in run.log if line.startswith("focus ")], [host, go, host, go, field, host], run)

        # Into the page with the reason of each arrival: the window's first
        # focus before the view existed, Shift+Tab, then Tab.
        self.assertEqual(run.calls("controller.MoveFocus "),
                         ["controller.MoveFocus 0", "controller.MoveFocus 2", "controller.MoveFocus 1"], run)
        self.assertLess(run.index("controller.MoveFocus 0"), run.index(f"view.Navigate {HOME}"), run)
        moves = [i for i, line in enumerate(run.log) if line.startswith("controller.MoveFocus ")]
        self.assertGreater(moves[1], run.index("step key shift+tab"), run)
        self.assertGreater(moves[2], run.index("step move-focus-requested previous"), run)

        # Out of the page past its ends: the toolbar's first and last controls, and handled.
        for step in ("move-focus-requested next", "move-focus-requested previous"):
            self.assertEqual(self.notice(run, step),
                             ["args.get_Reason", "args.put_Handled 1", "raised MoveFocusRequested -> 00000000"], run)
        self.assertCleanEnd(run)

    def test_the_windows_keys_pressed_in_the_page_select_the_address_field(self):
        cases = [  # step, whether the window takes it
            ("accelerator 4c down ctrl", True),            # Ctrl+L
            ("accelerator 44 system-down alt", True),      # Alt+D
            ("accelerator 75 down", True),                 # F6
            ("accelerator 4c up ctrl", False),             # Ctrl+L let go: only the press counts
            ("accelerator 4c down", False),                # L alone is the page's
            ("accelerator 4c down ctrl shift", False),     # Ctrl+Shift+L is not the shortcut
            ("accelerator 44 down ctrl", False),           # Ctrl+D is the page's
            ("accelerator 74 down", False),                # F5 is not ours
        ]
        script = ["complete-environment", "complete-controller"]
        for step, _ in cases:
            script += ["move-focus-requested next", "text half-typed", step, "focus"]
        script.append("close")
        run = Run("accelerators", "\n".join(script) + "\n")
        go = "focus class=Button text=" + units("转到")
        field = "focus class=Edit text=%s selected=0-10 of 10" % units("half-typed")
        for i, (step, taken) in enumerate(cases):
            with self.subTest(step):
                self.assertEqual(self.notice(run, step)[:-1], ["args.put_Handled 1"] if taken else [], run)
                self.assertEqual(self.focus_after(run, step), field if taken else go, run)
        self.assertCleanEnd(run)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"] + sys.argv[1:])
