#!/usr/bin/env python3
"""What a page asks of the person: the bar above the page that asks, read and
pressed as a screen reader does over AT-SPI; the answer the page gets; the
decision kept in the profile and told to the page (Permissions API,
Notification.permission) after a restart; a request left unanswered when the
page goes away. The camera and microphone are the engine's pretend ones."""

import json
import os
import shutil
import signal
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import PAGE, PROFILE, Browser, caption  # noqa: E402
from portal import FULL_MAIL  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.join(HERE, "..", "..", "app")
# The desktop entry as it is installed: its file name is the program's id.
DESKTOP_ENTRY = os.path.join(APP, "com.selvara.Browser.desktop")
SELVARA = harness.SELVARA
SITE = "https://" + SELVARA
# How long the bar ignores input after it appears: a press is made only once
# the bar has been seen and this much more has passed.
GUARD = 0.5
DIALOG = (246, 245, 244)  # the engine's sign-in dialog's background


def desktop_entry(path):
    """The [Desktop Entry] group as a dict."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def asked(q, a, n):
    """The asking page's caption: what it was told, its answer and
    Notification.permission, each as the page writes it (a first letter)."""
    def letter(word):
        return "0" if word == "default" else word[0]
    return caption("q=%s a=%s n=%s" % (letter(q), letter(a), letter(n)))


class PermissionsTest(unittest.TestCase):
    """The program on a session bus of its own (a screen reader's way in),
    with a profile folder that outlives one run of it."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()
        self.bus = self.session.start_session_bus()
        self.appdata = self.session.path("appdata")
        os.makedirs(self.appdata, mode=0o700)
        self.decisions = os.path.join(self.appdata, PROFILE, "site-decisions.txt")

    def start(self, env=None):
        extra = {"DBUS_SESSION_BUS_ADDRESS": self.bus, "NO_AT_BRIDGE": "0", "LOCALAPPDATA": self.appdata,
                 "SELVARA_TEST_MOCK_CAPTURE": "1"}
        extra.update(env or {})
        self.b = Browser(self.session, env=extra)
        self.b.wait_caption("Selvara home")
        return self.b

    def open_asking(self, kind):
        mark = self.portal.mark()
        self.b.open("%s/perm/ask?k=%s" % (SELVARA, kind))
        self.portal.wait_for_request(SELVARA, "/perm/ask?k=" + kind, since=mark)
        # A fresh page: told something, not answered yet.
        return self.b.win.wait_title(lambda t: t and t.startswith("q=") and not t.startswith("q=?") and " a=? " in t,
                                     timeout=20)

    def ask(self):
        """The click on the page that makes it ask."""
        self.b.win.click(PAGE[0] + 600, PAGE[1] + 400)

    def env(self):
        env = self.session.x_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def nodes(self):
        out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_tree.py"), str(self.b.app.pid)],
                               env=self.env(), timeout=60)
        return json.loads(out)["nodes"]

    def bar(self, nodes):
        """(question, [button names]) of the showing bar, or None."""
        for i, n in enumerate(nodes):
            if n[1] == "info bar" and "showing" in n[3]:
                inside = []
                for m in nodes[i + 1:]:
                    if m[0] <= n[0]:
                        break
                    inside.append(m)
                labels = [m[2] for m in inside if m[1] == "label" and m[2]]
                buttons = [m[2] for m in inside if m[1] == "push button" and "showing" in m[3]]
                return (labels[0] if labels else n[2], buttons)
        return None

    def wait_bar(self, question):
        seen = harness.wait_until(lambda: self.bar(self.nodes()), accept=lambda b: b is not None and b[0] == question,
                                  timeout=30, interval=0.5, what="the bar asking %r" % question)
        time.sleep(GUARD + 0.1)
        return seen

    def wait_no_bar(self):
        harness.wait_until(lambda: self.bar(self.nodes()), accept=lambda b: b is None, timeout=30, interval=0.5,
                           what="the bar to go")

    def press(self, name):
        out = harness.run_tool([harness.SYSTEM_PYTHON, os.path.join(HERE, "atspi_press.py"), str(self.b.app.pid),
                                name], env=self.env(), timeout=60, check=False)
        self.assertEqual(out.strip(), "pressed", "no showing button %r" % name)

    # ------------------------------------------------------------- tests

    def test_allow_is_given_kept_owner_only_and_told_to_the_page_after_a_restart(self):
        self.start()
        self.assertEqual(self.open_asking("notifications"), asked("prompt", "?", "default"))
        self.ask()
        question, buttons = self.wait_bar("%s wants to show you notifications." % SITE)
        self.assertEqual(sorted(buttons), ["Allow", "Block", "Close"])
        self.press("Allow")
        self.b.win.wait_title(asked("prompt", "granted", "default"), timeout=20)
        self.wait_no_bar()
        self.assertEqual(self.b.close(), 0)

        mode = stat.S_IMODE(os.stat(self.decisions).st_mode)
        self.assertEqual(mode, 0o600)
        with open(self.decisions, encoding="utf-8") as f:
            self.assertIn("%s\tnotifications\tallow\n" % SITE, f.read())

        # The next run knows it before the page asks, and asks nobody.
        self.start()
        self.assertEqual(self.open_asking("notifications"), asked("granted", "?", "granted"))
        self.ask()
        self.b.win.wait_title(asked("granted", "granted", "granted"), timeout=20)
        self.assertIsNone(self.bar(self.nodes()))

    def test_always_opening_a_sites_mail_links_is_kept_across_a_restart(self):
        # A mail program of the test's own: the desktop's default for mailto:,
        # which writes each address it is handed as one line.
        home = self.session.path("mail")
        given = os.path.join(home, "given")
        program = os.path.join(home, "fake-mail")
        os.makedirs(os.path.join(home, "data", "applications"))
        os.makedirs(os.path.join(home, "config"))
        with open(program, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % given)
        os.chmod(program, 0o700)
        with open(os.path.join(home, "data", "applications", "fake-mail.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/mailto;\n" % program)
        with open(os.path.join(home, "config", "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n")
        desktop = {"XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")}
        always = "Always allow this site to open these links"

        def handed():
            if not os.path.exists(given):
                return []
            with open(given, encoding="utf-8") as f:
                return [line for line in f.read().split("\n")[:-1]]

        self.start(desktop)
        self.b.open("%s/full" % SELVARA, "Full out")
        self.b.click_page("/full", "mail")
        self.wait_bar("https://selvara.com wants to open this mailto: link with \u201cFake Mail\u201d.")
        nodes = self.nodes()
        self.assertEqual(sorted(self.bar(nodes)[1]), ["Cancel", "Close", "Open"])

        def box(nodes):
            found = [n for n in nodes if n[1] == "check box" and n[2] == always and "showing" in n[3]]
            return found[0] if found else None
        self.assertIsNotNone(box(nodes), "the check box beside Open")
        self.assertNotIn("checked", box(nodes)[3])
        self.press(always)
        harness.wait_until(lambda: box(self.nodes()), accept=lambda n: n is not None and "checked" in n[3],
                           timeout=30, interval=0.5, what="the check box ticked")
        self.press("Open")
        harness.wait_until(handed, accept=lambda h: h == [FULL_MAIL], timeout=30, what="the address handed over")
        self.wait_no_bar()
        self.assertEqual(self.b.win.title(), caption("Full out"), "the page stays")
        with open(self.decisions, encoding="utf-8") as f:
            self.assertIn("%s\topen-mailto\tallow\n" % SITE, f.read())
        self.assertEqual(self.b.close(), 0)

        # The next run hands the same link over at the click, asking nothing.
        self.start(desktop)
        self.b.open("%s/full" % SELVARA, "Full out")
        self.b.click_page("/full", "mail")
        harness.wait_until(handed, accept=lambda h: h == [FULL_MAIL, FULL_MAIL], timeout=30,
                           what="the address handed over again")
        self.assertIsNone(self.bar(self.nodes()))
        self.assertEqual(self.b.win.title(), caption("Full out"))

    def test_block_and_not_now_in_a_chinese_session(self):
        self.start({"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"})
        self.open_asking("geolocation")
        self.ask()
        _, buttons = self.wait_bar("%s 想要获取你的位置。" % SITE)
        self.assertEqual(sorted(buttons), sorted(["允许", "阻止", "关闭"]))
        self.press("阻止")
        self.b.win.wait_title(asked("prompt", "denied", "default"), timeout=20)
        self.wait_no_bar()

        # Blocked is kept: the page asking again is denied without a question.
        # (The engine tells a page "prompt" for a location or a camera it is
        # denied, whatever the program answers it.)
        self.open_asking("geolocation")
        self.ask()
        self.b.win.wait_title(lambda t: t and " a=d " in t, timeout=20)
        self.assertIsNone(self.bar(self.nodes()))

        # Esc on the bar: denied this time, asked again next time.
        self.open_asking("microphone")
        self.ask()
        self.wait_bar("%s 想要使用你的麦克风。" % SITE)
        self.b.win.key("F6")  # from the page to the bar
        self.b.win.key("Escape")
        self.b.win.wait_title(asked("prompt", "denied", "default"), timeout=20)
        self.wait_no_bar()
        self.open_asking("microphone")
        self.assertEqual(self.b.win.title(), asked("prompt", "?", "default"))
        self.ask()
        self.wait_bar("%s 想要使用你的麦克风。" % SITE)
        self.press("允许")
        self.b.win.wait_title(asked("prompt", "granted", "default"), timeout=20)

    def focused_button(self):
        return [n[2] for n in self.nodes() if n[1] == "push button" and "focused" in n[3]]

    def test_tab_either_way_from_the_page_reaches_the_bar(self):
        self.start()
        # From the page's body the first key reaches its only link, the
        # second passes the focus on, to the bar's default button.
        for kind, key, question in (("geolocation", "Tab", "wants to know your location."),
                                    ("camera", "shift+Tab", "wants to use your camera.")):
            with self.subTest(key=key):
                self.open_asking(kind)
                self.ask()
                self.wait_bar("%s %s" % (SITE, question))
                self.b.win.key(key)
                self.b.win.key(key)
                harness.wait_until(self.focused_button, accept=lambda f: f == ["Block"], timeout=30, interval=0.5,
                                   what="the keyboard on the bar's Block")
                self.b.win.key("Return")
                self.b.win.wait_title(asked("prompt", "denied", "default"), timeout=20)
                self.wait_no_bar()

    def test_a_question_left_unanswered_goes_with_its_page(self):
        self.start()
        self.open_asking("camera")
        self.ask()
        self.wait_bar("%s wants to use your camera." % SITE)
        self.b.click_button("home")
        self.b.wait_caption("Selvara home")
        self.wait_no_bar()
        self.assertFalse(os.path.exists(self.decisions), "nothing was decided")
        # Asked again on the next visit.
        self.open_asking("camera")
        self.assertEqual(self.b.win.title(), asked("prompt", "?", "default"))

    def test_the_context_menu_shows_the_sites_decisions_and_resets_them(self):
        self.start()
        self.open_asking("notifications")
        self.ask()
        self.wait_bar("%s wants to show you notifications." % SITE)
        self.press("Block")
        self.b.win.wait_title(asked("prompt", "denied", "default"), timeout=20)
        self.wait_no_bar()
        # The page's context menu, by the keyboard: its last item.
        self.b.win.key("shift+F10")
        harness.wait_until(self.nodes, accept=lambda nodes: any(n[1:3] == ["menu item", "Site permissions…"] and
                                                                "showing" in n[3] for n in nodes),
                           timeout=30, interval=0.5, what="the context menu with Site permissions…")
        self.b.win.key("Up")
        self.b.win.key("Return")
        self.wait_bar("%s: Notifications blocked." % SITE)
        self.press("Reset all")
        self.wait_no_bar()
        harness.wait_until(lambda: os.path.exists(self.decisions) and open(self.decisions).read(),
                           accept=lambda text: text and SITE not in text, timeout=20,
                           what="the site gone from the decisions")
        # Asked again.
        self.open_asking("notifications")
        self.ask()
        self.wait_bar("%s wants to show you notifications." % SITE)

    def reload_asking(self, kind):
        mark = self.portal.mark()
        self.b.win.key("F5")
        self.portal.wait_for_request(SELVARA, "/perm/ask?k=" + kind, since=mark)
        return self.b.win.wait_title(lambda t: t and t.startswith("q=") and not t.startswith("q=?") and " a=? " in t,
                                     timeout=20)

    def reset_site(self):
        """Reset all, from the page's context menu."""
        self.b.win.key("shift+F10")
        harness.wait_until(self.nodes, accept=lambda nodes: any(n[1:3] == ["menu item", "Site permissions…"] and
                                                                "showing" in n[3] for n in nodes),
                           timeout=30, interval=0.5, what="the context menu with Site permissions…")
        self.b.win.key("Up")
        self.b.win.key("Return")
        harness.wait_until(lambda: self.bar(self.nodes()), accept=lambda b: b is not None and "Reset all" in b[1],
                           timeout=30, interval=0.5, what="the bar with the site's decisions")
        time.sleep(GUARD + 0.1)
        self.press("Reset all")
        self.wait_no_bar()

    def test_the_page_is_told_each_decision_at_its_next_load_within_one_session(self):
        # Each answer in the bar, and a reset, is what the reloaded page is
        # told, by the Permissions API and by Notification.permission: never
        # "prompt" for what will be denied without asking, nor the reverse.
        self.start()
        self.open_asking("notifications")
        for answer, told in (("Block", "denied"), ("Reset all", "prompt"), ("Allow", "granted"),
                             ("Reset all", "prompt"), ("Close", "prompt")):
            with self.subTest(answer=answer):
                if answer == "Reset all":
                    self.reset_site()
                else:
                    self.ask()
                    self.wait_bar("%s wants to show you notifications." % SITE)
                    self.press(answer)
                    self.b.win.wait_title(lambda t: t and " a=%s " % ("granted" if answer == "Allow" else "denied")[0]
                                          in t, timeout=20)
                    self.wait_no_bar()
                self.assertEqual(self.reload_asking("notifications"),
                                 asked(told, "?", "default" if told == "prompt" else told))

    def start_notification_service(self):
        """The fake desktop service, with the program's desktop entry
        installed where the desktop looks for it; returns (process, log)."""
        data = self.session.path("service-data")
        os.makedirs(os.path.join(data, "applications"))
        shutil.copy(DESKTOP_ENTRY, os.path.join(data, "applications"))
        log = self.session.path("notifications.jsonl")
        fake = self.session.spawn([harness.SYSTEM_PYTHON, os.path.join(HERE, "fake_notifications.py"), log],
                                  "notifications", env=dict(self.env(), XDG_DATA_HOME=data, XDG_DATA_DIRS=data))
        harness.wait_until(lambda: open(self.session.path("notifications.stdout")).read(),
                           accept=lambda out: "ready" in out, timeout=20, what="the notification service")
        return fake, log

    @staticmethod
    def sent(log):
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_notify(self, log, count=1):
        seen = harness.wait_until(lambda: self.sent(log),
                                  accept=lambda s: sum(e["method"] == "Notify" for e in s) == count, timeout=20,
                                  what="notification %d sent to the desktop" % count)
        return [e for e in seen if e["method"] == "Notify"][-1]

    def assert_names_the_program(self, notify, name_key):
        """The desktop finds the program's installed entry by the hint, and
        with it the icon; the name sent is the entry's own."""
        entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(notify["desktop_entry"] + ".desktop", os.path.basename(DESKTOP_ENTRY), notify)
        self.assertEqual(notify["entry_icon"], entry["Icon"], notify)
        self.assertTrue(os.path.exists(os.path.join(APP, "icons", entry["Icon"] + ".svg")), entry["Icon"])
        self.assertEqual(notify["app_name"], entry[name_key], notify)

    def watch_name_questions(self):
        """Records every question put to the bus of whether a name has an
        owner; returns a function giving what was recorded."""
        self.session.spawn(["dbus-monitor", "--address", self.bus,
                            "type='method_call',interface='org.freedesktop.DBus',member='NameHasOwner'"],
                           "name-questions", env=self.env())
        out = self.session.path("name-questions.stdout")
        # It says it lost its own name once it only listens.
        harness.wait_until(lambda: open(out).read(), accept=lambda text: "NameLost" in text, timeout=20,
                           what="the bus monitor")
        return lambda: open(out).read().split("NameLost", 1)[1]

    def allow_notifications(self, question="%s wants to show you notifications.", allow="Allow"):
        """Open the notifying page, let it ask, and allow it."""
        self.b.open("%s/perm/notify" % SELVARA, "N default")
        self.ask()
        self.wait_bar(question % SITE)
        self.press(allow)
        self.b.wait_caption("N granted")

    def test_an_allowed_notification_reaches_the_desktop_and_its_click_and_close_reach_the_page(self):
        fake, log = self.start_notification_service()
        questions = self.watch_name_questions()
        self.start()
        self.allow_notifications()
        self.ask()
        notify = self.wait_notify(log)
        self.assertEqual((notify["summary"], notify["body"]), ("新消息", "Selvara 通知"), notify)
        print("notification as sent: %r" % notify, file=sys.stderr)
        self.assert_names_the_program(notify, "Name")
        os.kill(fake.pid, signal.SIGUSR1)
        self.b.wait_caption("N clicked 1")
        self.ask()
        self.wait_notify(log, 2)
        os.kill(fake.pid, signal.SIGUSR2)
        self.b.wait_caption("N closed 2")
        # The program knew the service was there without asking for each one.
        self.assertNotIn('"org.freedesktop.Notifications"', questions())

    def test_a_page_still_told_granted_after_a_reset_shows_nothing_until_asked_again(self):
        fake, log = self.start_notification_service()
        self.start()
        self.allow_notifications()
        self.reset_site()
        # The page, not loaded since, believes it may still notify.
        self.ask()
        self.b.wait_caption("N closed 1")
        self.assertEqual([e for e in self.sent(log) if e["method"] == "Notify"], [])
        mark = self.portal.mark()
        self.b.win.key("F5")
        self.portal.wait_for_request(SELVARA, "/perm/notify", since=mark)
        self.b.wait_caption("N default")
        self.ask()
        self.wait_bar("%s wants to show you notifications." % SITE)

    def test_a_notification_names_the_program_in_a_chinese_session(self):
        fake, log = self.start_notification_service()
        self.start({"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"})
        self.allow_notifications("%s 想要向你发送通知。", "允许")
        self.ask()
        self.assert_names_the_program(self.wait_notify(log), "Name[zh_CN]")

    def test_without_a_notification_service_one_line_says_why_and_one_started_later_is_used(self):
        self.start()
        self.allow_notifications()
        self.ask()
        self.b.wait_caption("N closed 1")
        self.ask()
        self.b.wait_caption("N closed 2")
        said = [line for line in self.b.app.output()[1].splitlines() if "notification" in line]
        self.assertEqual(len(said), 1, said)
        self.assertIn("org.freedesktop.Notifications", said[0])

        # The desktop's service comes after the program: the next one reaches it.
        fake, log = self.start_notification_service()
        self.ask()
        self.assertEqual(self.wait_notify(log)["summary"], "新消息")
        os.kill(fake.pid, signal.SIGUSR1)
        self.b.wait_caption("N clicked 3")

    def login_dialog(self):
        """The engine's own sign-in dialog, drawn over the dimmed page (it is
        not in the accessibility tree): its box, or None."""
        image = self.b.win.image()
        dimmed = image.pixel(PAGE[0] + 60, PAGE[1] + 600) == (127, 127, 127)
        box = image.find_color(DIALOG)
        return box if dimmed and box and box.width > 200 else None

    def test_http_sign_in_stays_the_engines_with_a_chinese_realm_a_wrong_password_and_cancel(self):
        self.start()
        mark = self.portal.mark()
        self.b.open("%s/perm/auth" % SELVARA)
        box = harness.wait_until(self.login_dialog, timeout=30, interval=0.3, what="the engine's sign-in dialog")
        # The realm is shown as sent, not as its UTF-8 bytes read one by one
        # ("é—¨æˆ·"); the machine's reader has no Chinese, so what it sees there is only
        # checked not to be those Latin letters.
        seen = self.ocr(box)
        self.assertIn("The site says", seen)
        realm = seen.split("Selvara", 1)[1].split("\n", 1)[0] if "Selvara" in seen else ""
        self.assertTrue(realm.strip(), seen)
        self.assertFalse(any(c in realm for c in "ÃÂéæ¨ˆ·"), seen)
        self.b.win.type_text("zhang")
        self.b.win.key("Tab")
        self.b.win.type_text("wrong")
        self.b.win.key("Return")
        # Refused: asked again, the same way.
        harness.wait_until(lambda: len(self.portal.requests(SELVARA, "/perm/auth", since=mark)), accept=lambda n: n >= 2,
                           timeout=20, what="the second sign-in attempt")
        box = harness.wait_until(self.login_dialog, timeout=30, interval=0.3, what="the dialog again")
        self.b.win.click(box.x + box.width // 4, box.y + box.height - 8)  # Cancel, bottom left
        self.b.wait_caption("Sign-in needed")
        self.assertEqual(len(self.b.top_level_windows()), 1, "no window of its own")

        self.b.open("%s/perm/auth" % SELVARA)
        harness.wait_until(self.login_dialog, timeout=30, interval=0.3, what="the dialog on the next visit")
        self.b.win.type_text("zhang")
        self.b.win.key("Tab")
        self.b.win.type_text("right")
        self.b.win.key("Return")
        self.b.wait_caption("Signed in")

    def ocr(self, box):
        path = self.b.win.screenshot()
        crop = self.session.artifact("dialog.png")
        harness.run_tool(["convert", path, "-crop", "%dx%d+%d+%d" % (box.width, box.height, box.x, box.y),
                          "-scale", "300%", crop])
        return harness.run_tool(["tesseract", crop, "-"], timeout=60)

    def test_a_damaged_decisions_file_is_said_once_and_replaced(self):
        os.makedirs(os.path.dirname(self.decisions), mode=0o700)
        with open(self.decisions, "wb") as f:
            f.write(b"\x00\x01 not a list of decisions")
        self.start()
        self.open_asking("notifications")
        self.ask()
        self.wait_bar("%s wants to show you notifications." % SITE)
        self.press("Block")
        self.b.win.wait_title(asked("prompt", "denied", "default"), timeout=20)
        self.assertEqual(self.b.close(), 0)
        said = [line for line in self.b.app.output()[1].splitlines() if "site decisions" in line]
        self.assertEqual(len(said), 1, said)
        with open(self.decisions, encoding="utf-8") as f:
            self.assertIn("%s\tnotifications\tblock\n" % SITE, f.read())


if __name__ == "__main__":
    sys.exit(harness.run_tests())
