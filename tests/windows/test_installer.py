#!/usr/bin/env python3
"""The Windows setup program under Wine: made by CPack from the build's
configuration, then installed, started, updated and removed as a person (or a
deployment tool) would, in a Wine prefix of its own.

The prefix is not the one the other Windows tests share: the uninstaller, as
on Windows, copies itself to a temporary folder and returns at once, and the
only way to wait for it is `wineserver -w`, which never returns while the
shared prefix's wineserver is kept up.

Environment: SELVARA_CPACK_CONFIG (the build's CPackConfig.cmake),
SELVARA_PROBE, SELVARA_SCRIPTED_LOADER (the test runtime, put beside the
installed program only here, so that it shows a first page), SELVARA_INSTALLER_WORK
(a folder for the prefix and the packages). Needs a display.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

WORK = os.path.abspath(os.environ.get("SELVARA_INSTALLER_WORK", ""))
# The prefix must be set before the shared helpers read the environment.
os.environ["WINEPREFIX"] = os.path.join(WORK, "prefix")
os.environ["WINEDEBUG"] = "-all"
# No Mono or Gecko prompts, and no menu entries on this machine for the
# shortcuts that the setup program makes inside the prefix.
os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the prefix's Desktop and Documents to the home folder's: a home of
# the test's own keeps the shortcuts it makes off this machine's desktop.
# Caches (fontconfig's, slow to make) stay where they were.
os.environ.setdefault("XDG_CACHE_HOME", os.path.join(os.path.expanduser("~"), ".cache"))
os.environ["HOME"] = os.path.join(WORK, "home")
# Wine reads its command line in the locale's character set; the shortcut's
# name is Chinese.
os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"

import test_wine  # noqa: E402
from test_wine import Failure, boxes, box_buttons, box_icons, box_texts, check, click, probe, wait_until  # noqa: E402

test_wine.ENV.update(os.environ)
ENV = test_wine.ENV
SCRIPTED_LOADER = os.environ.get("SELVARA_SCRIPTED_LOADER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

TITLE = "Selvara浏览器"
VERSION = "1.0.0.0"
SETUP_NAME = "selvara-browser-%s-win64-setup.exe" % VERSION
ZIP_NAME = "selvara-browser-%s-win64.zip" % VERSION
UNINSTALL = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OUR_KEY = UNINSTALL + r"\SelvaraBrowser"
RUNTIME_GUID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
FOUND = "Microsoft Edge WebView2 Runtime, stable: "
NOT_INSTALLED = FOUND + "not installed."
SILENT_WAIT = 10  # what the setup program gives a running copy in silent mode


def run(*args, timeout=60):
    """A Wine command, its output through files: Wine's background processes
    inherit pipes and would hold them open."""
    with tempfile.TemporaryFile("w+") as out:
        try:
            code = subprocess.run(list(args), env=ENV, stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (" ".join(args), timeout))
        out.seek(0)
        return code, out.read()


def wait_for_wine():
    """Until every process of the prefix has ended (the uninstaller's copy too)."""
    run("wineserver", "-w", timeout=120)


def unix_path(windows):
    code, out = run("winepath", "-u", windows)
    check(code == 0, "winepath knows %s" % windows, out)
    return out.strip()


def windows_folder(variable):
    code, out = run("wine", "cmd", "/c", "echo", "%" + variable + "%")
    check(code == 0 and "\\" in out, "the prefix's %" + variable + "%", out)
    return out.strip().splitlines()[-1].strip()


# ------------------------------------------------------------------ registry


def registry(key):
    """Every key at or under KEY with its values, as `reg export` writes them:
    {key: {name: str or int}}; {} when the key does not exist."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "export.reg")
        code, text = run("wine", "reg", "export", key, test_wine.windows_path(out), "/y")
        if code != 0:
            return {}
        with open(out, "rb") as f:
            raw = f.read()
    text = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8")
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
            continue
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-fA-F]{8}))$', line)
        if m and current is not None:
            unescape = lambda s: re.sub(r"\\(.)", r"\1", s)  # noqa: E731
            current[unescape(m.group(1))] = unescape(m.group(2)) if m.group(3) is None else int(m.group(3), 16)
    return keys


def our_entries():
    """The entries under installed apps that name this program."""
    return {k: v for k, v in registry(UNINSTALL).items() if v.get("DisplayName") == TITLE}


def set_runtime(places):
    """The runtime's registration as an installer sees it: `pv` under the client
    key in HKLM's 32-bit view (WOW6432Node), in its 64-bit view, and in HKCU."""
    client = "\\Microsoft\\EdgeUpdate\\Clients\\" + RUNTIME_GUID
    where = {
        "machine-32": r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node" + client,
        "machine-64": r"HKEY_LOCAL_MACHINE\SOFTWARE" + client,
        "user": r"HKEY_CURRENT_USER\SOFTWARE" + client,
    }
    lines = ["REGEDIT4", ""] + ["[-%s]" % key for key in where.values()]
    for place, value in places.items():
        lines += ["", "[%s]" % where[place], '"pv"="%s"' % value]
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as f:
        f.write("\r\n".join(lines) + "\r\n")
    try:
        code, out = run("wine", "regedit", "/S", test_wine.windows_path(f.name))
        check(code == 0, "regedit took the runtime's registration", out)
    finally:
        os.unlink(f.name)


# ----------------------------------------------------------------- shortcuts


def read_shortcut(path):
    """Target, working folder and icon of a shell link (.lnk), from its binary form."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"L\0\0\0" and len(data) > 0x4C, "a shell link", path)
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]  # noqa: E731
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]  # noqa: E731
    flags, icon_index = u32(0x14), struct.unpack_from("<i", data, 0x38)[0]
    pos, target = 0x4C, None
    if flags & 0x1:  # an item ID list
        pos += 2 + u16(pos)
    if flags & 0x2:  # link info, with the local base path
        base = pos + u32(pos + 16)
        target = data[base:data.index(b"\0", base)].decode("latin-1")
        pos += u32(pos)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
        if flags & bit:
            n = u16(pos)
            width = 2 if flags & 0x80 else 1
            raw = data[pos + 2:pos + 2 + n * width]
            # Wine counts the terminating NUL too.
            strings[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            pos += 2 + n * width
    return {"target": target, "workdir": strings.get("workdir"), "icon": strings.get("icon"),
            "icon_index": icon_index, "args": strings.get("args", "")}


# ------------------------------------------------------------------- fixture


class Machine:
    """The prefix, its person's folders, and the packages."""

    def __init__(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(os.environ["HOME"])
        run("wineserver", "-k")
        code, out = run("wineboot", "-i", timeout=300)
        check(code == 0, "wineboot made the prefix", out)
        wait_for_wine()
        self.local_app_data = windows_folder("LOCALAPPDATA")
        self.default_dir = self.local_app_data + r"\Programs\Selvara Browser"
        self.start_menu = unix_path(windows_folder("APPDATA") + r"\Microsoft\Windows\Start Menu\Programs")
        self.desktop = unix_path(windows_folder("USERPROFILE") + r"\Desktop")
        self.shortcut = os.path.join(self.start_menu, TITLE + ".lnk")
        self.profile = unix_path(self.local_app_data + r"\bds.exe.WebView2")
        self.packages = os.path.join(WORK, "packages")

    def install(self, *args, timeout=60):
        code, out = run("wine", os.path.join(self.packages, SETUP_NAME), "/S", *args, timeout=timeout)
        return code, out

    def log(self, windows_dir):
        path = os.path.join(unix_path(windows_dir), "selvara-browser-setup.log")
        check(os.path.isfile(path), "the setup program's log in the program's folder", path)
        with open(path, encoding="latin-1") as f:
            return f.read()


def expected_version():
    with open(os.path.join(SOURCE, "app", "version.txt"), encoding="utf-8") as f:
        return re.search(r"^ProductVersion=(.*)$", f.read(), re.M).group(1).strip()


ENV_LOG = os.path.join(WORK, "calls.log")  # what the test runtime received


def read_text(path):
    if not os.path.exists(path):
        return "(no %s)" % path
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def unstamped(data):
    """An executable without the time stamp and checksum that stripping it for
    each package writes anew."""
    if data[:2] != b"MZ":
        return data
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    out = bytearray(data)
    out[pe + 8:pe + 12] = bytes(4)
    out[pe + 24 + 64:pe + 24 + 68] = bytes(4)
    return bytes(out)


def file_state(path):
    with open(path, "rb") as f:
        return f.read(), os.stat(path).st_mtime_ns


# --------------------------------------------------------------------- steps


def make_packages(m):
    config = os.environ.get("SELVARA_CPACK_CONFIG", "")
    check(os.path.isfile(config), "CPack's configuration of the Windows build", config)
    made = subprocess.run(["cpack", "--config", config, "-B", m.packages], capture_output=True, text=True, timeout=300)
    check(made.returncode == 0, "cpack made the packages", made.stdout[-3000:], made.stderr[-3000:])
    files = sorted(n for n in os.listdir(m.packages) if os.path.isfile(os.path.join(m.packages, n)))
    # The External generator also leaves its description of what it staged.
    check(files == sorted([SETUP_NAME, ZIP_NAME, ZIP_NAME.replace(".zip", ".json")]),
          "the zip and the setup program, named for the version and win64", files)
    with open(os.path.join(m.packages, SETUP_NAME), "rb") as f:
        setup = f.read()
    pe = struct.unpack_from("<I", setup, 0x3C)[0]
    check(setup[:2] == b"MZ" and setup[pe:pe + 4] == b"PE\0\0", "the setup program is a Windows executable")
    check(struct.unpack_from("<H", setup, pe + 4)[0] == 0x8664, "a 64-bit (x64) program")
    check(b'level="asInvoker"' in setup and b"requireAdministrator" not in setup,
          "its manifest asks for no administrator rights")
    print("ok: packages")


def runtime_message_when_interactive(m):
    """Without the runtime, the person is told before anything else, in Chinese
    and English, and installing goes on after No."""
    setup = subprocess.Popen(["wine", os.path.join(m.packages, SETUP_NAME)], env=ENV,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        box = wait_until("the runtime message", boxes)[0]
        text = "\n".join(box_texts(box))
        check(TITLE in box["caption"], "captioned with the setup program's name", box["caption"])
        for words in ("Microsoft Edge WebView2 运行时", "稳定版", "needs the Microsoft Edge WebView2 Runtime",
                      "its stable release is not installed", "A preview channel of the runtime", RUNTIME_PAGE,
                      "现在打开这个网页吗", "Open this page now?", "Setup will go on"):
            check(words in text, "the message says %r" % words, text)
        check(box_buttons(box) == ["&Yes", "&No"], "Yes opens the page, No goes on", box_buttons(box))
        check(box_icons(box) == ["information"], "an information icon", box_icons(box))
        click([p for p in box["parts"] if p["text"] == "&No"][0]["screen"])
        wizard = wait_until("the setup wizard after No",
                            lambda: [b for b in boxes() if "Cancel" in box_buttons(b) and TITLE in b["caption"]])
        check(wizard, "the wizard shows")
    finally:
        run("wineserver", "-k")
        setup.wait()
    wait_for_wine()
    check(not our_entries() and not os.path.exists(unix_path(m.default_dir)), "nothing installed before the wizard ends")
    print("ok: runtime message in the wizard")


def first_install(m):
    code, out = m.install()
    check(code == 0, "silent install exits 0", code, out)
    folder = unix_path(m.default_dir)
    with zipfile.ZipFile(os.path.join(m.packages, ZIP_NAME)) as z:
        top = ZIP_NAME[:-4] + "/"
        shipped = {n[len(top):]: z.read(n) for n in z.namelist() if not n.endswith("/")}
    # The zip's note is for people who unpacked it.
    check("README.txt" in shipped, "the zip has its note")
    del shipped["README.txt"]
    for name, content in shipped.items():
        with open(os.path.join(folder, name), "rb") as f:
            check(unstamped(f.read()) == unstamped(content), "%s installed as the zip has it" % name)
    ours = sorted(list(shipped) + ["selvara-browser-setup.log", "selvara-browser-uninstall.exe"])
    check(sorted(os.listdir(folder)) == ours, "the zip's program, the uninstaller and the log, nothing else",
          sorted(os.listdir(folder)))

    exe = m.default_dir + r"\selvara-browser.exe"
    check(os.path.isfile(m.shortcut), "the Start-menu shortcut named %s" % TITLE, os.listdir(m.start_menu))
    link = read_shortcut(m.shortcut)
    check(link["target"].lower() == exe.lower(), "the shortcut starts the installed program", link)
    check((link["workdir"] or "").lower() == m.default_dir.lower(), "in its folder", link)
    check((link["icon"] or "").lower() == exe.lower() and link["icon_index"] == 0, "with the program's own icon", link)
    check(not os.path.exists(os.path.join(m.desktop, TITLE + ".lnk")), "no desktop shortcut unless chosen")

    entries = our_entries()
    check(list(entries) == [OUR_KEY], "one entry under installed apps, per user", list(entries))
    e = entries[OUR_KEY]
    size_kb = sum(len(c) for c in shipped.values()) / 1024
    expected = {
        "DisplayName": TITLE,
        "DisplayVersion": expected_version(),
        "Publisher": "Selvara",
        "DisplayIcon": exe + ",0",
        "InstallLocation": m.default_dir,
        "UninstallString": '"%s\\selvara-browser-uninstall.exe"' % m.default_dir,
        "QuietUninstallString": '"%s\\selvara-browser-uninstall.exe" /S' % m.default_dir,
        "NoModify": 1,
        "NoRepair": 1,
    }
    for name, value in expected.items():
        check(e.get(name) == value, "%s is %r" % (name, value), e.get(name))
    check(isinstance(e.get("EstimatedSize"), int) and size_kb <= e["EstimatedSize"] <= size_kb + len(shipped),
          "EstimatedSize in KB, a DWORD", e.get("EstimatedSize"), size_kb)
    check(not registry(r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvaraBrowser"),
          "nothing written for all users")

    log = m.log(m.default_dir)
    check(NOT_INSTALLED in log and RUNTIME_PAGE in log, "a silent install records the missing runtime", log)
    print("ok: first install")


def runtime_checks(m):
    """Each an update over the installation: the runtime as Microsoft's
    guidance has installers find it, and still one entry."""
    cases = [
        ("per machine, 32-bit view", {"machine-32": "120.0.2210.91"}, FOUND + "120.0.2210.91, installed for all users"),
        ("per machine in the 64-bit view only", {"machine-64": "120.0.2210.91"}, NOT_INSTALLED),
        ("per machine, 0.0.0.0", {"machine-32": "0.0.0.0"}, NOT_INSTALLED),
        ("per user", {"user": "119.0.2151.58"}, FOUND + "119.0.2151.58, installed for this user"),
        ("per user, empty", {"user": ""}, NOT_INSTALLED),
        ("0.0.0.0 per machine beside a per-user runtime", {"machine-32": "0.0.0.0", "user": "121.0.2277.83"},
         FOUND + "121.0.2277.83, installed for this user"),
        ("both: the machine's first", {"machine-32": "120.0.2210.91", "user": "121.0.2277.83"},
         FOUND + "120.0.2210.91, installed for all users"),
    ]
    for name, places, expected in cases:
        set_runtime(places)
        code, out = m.install()
        check(code == 0, "%s: silent install over the installation exits 0" % name, code, out)
        log = m.log(m.default_dir)
        check(expected in log, "%s: the log says %r" % (name, expected), log)
        check(list(our_entries()) == [OUR_KEY], "%s: still one entry" % name, list(our_entries()))
    set_runtime({})
    print("ok: runtime checks (%d cases)" % len(cases))


def place_profile(m):
    path = os.path.join(m.profile, "EBWebView", "Default", "Cookies")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(4096))
    return path, file_state(path)


def running_copy(m):
    """Started from its shortcut, the program shows its first page; a silent
    update meanwhile gives up without touching it."""
    folder = unix_path(m.default_dir)
    check(os.path.isfile(SCRIPTED_LOADER), "the test runtime", SCRIPTED_LOADER)
    shutil.copy(SCRIPTED_LOADER, os.path.join(folder, "WebView2Loader.dll"))
    script = os.path.join(WORK, "script.txt")
    title = "Installed and started from its shortcut"
    with open(script, "w") as f:
        f.write("complete-environment\ncomplete-controller\ntitle %s\n" % title)
    caption = title[:18] + " ...  - Orlimar"
    ENV["SELVARA_WV2_SCRIPT"] = script
    ENV["SELVARA_WV2_LOG"] = ENV_LOG
    try:
        code, out = run("wine", "start", "/unix", m.shortcut, timeout=30)
        check(code == 0, "the shortcut starts", out)
    finally:
        del ENV["SELVARA_WV2_SCRIPT"], ENV["SELVARA_WV2_LOG"]
    try:
        r = probe("wait", caption, "30", check_rc=False)
        check(r.returncode == 0, "the installed program's window shows the first page's title %r" % caption,
              boxes(), read_text(ENV_LOG))
        exe = os.path.join(folder, "selvara-browser.exe")
        before = file_state(exe)
        started = time.monotonic()
        code, out = m.install()
        took = time.monotonic() - started
        check(code == 2, "a silent update while the program runs stops with exit code 2", code, out)
        check(took >= SILENT_WAIT - 1, "after waiting for it to close", took)
        check(file_state(exe) == before, "the running program is not replaced")
        check("is running" in m.log(m.default_dir), "the log says why", m.log(m.default_dir))
        check(list(our_entries()) == [OUR_KEY], "the entry stays")
    finally:
        probe("close", caption, check_rc=False)
    wait_for_wine()
    print("ok: started from its shortcut; a running copy is not replaced")


def uninstall(m):
    """As a deployment tool does: the entry's QuietUninstallString, then wait."""
    quiet = our_entries()[OUR_KEY]["QuietUninstallString"]
    m_ = re.match(r'^"([^"]+)" (/S)$', quiet)
    check(m_ is not None, "a quoted program and /S", quiet)
    code, out = run("wine", m_.group(1), m_.group(2))
    check(code == 0, "the uninstaller starts", code, out)
    wait_for_wine()


def uninstall_keeps_what_is_not_ours(m, profile):
    """The test runtime beside the program is not ours: it stays, and with it the folder."""
    folder = unix_path(m.default_dir)
    uninstall(m)
    left = sorted(os.listdir(folder)) if os.path.isdir(folder) else "no folder"
    check(left == ["WebView2Loader.dll"], "only our files removed, the folder kept for the file that is not ours", left)
    check(not os.path.exists(m.shortcut), "the Start-menu shortcut removed")
    check(not our_entries(), "the entry removed", list(registry(UNINSTALL)))
    path, state = profile
    check(os.path.isfile(path) and file_state(path) == state, "the profile untouched", path)
    os.unlink(os.path.join(folder, "WebView2Loader.dll"))
    print("ok: uninstall removes only what it installed")


def update_into_other_folder(m, profile):
    """An update that the person puts elsewhere moves the program: one copy, one
    entry, and the desktop shortcut the person had, now to the new copy."""
    code, out = m.install()
    check(code == 0, "installed again", code, out)
    desktop_link = os.path.join(m.desktop, TITLE + ".lnk")
    os.makedirs(m.desktop, exist_ok=True)
    shutil.copy(m.shortcut, desktop_link)
    other = r"C:\Tools\Selvara"
    code, out = m.install("/D=" + other)
    check(code == 0, "installed into another folder", code, out)
    check(not os.path.exists(unix_path(m.default_dir)), "the earlier folder removed", m.log(other))
    entries = our_entries()
    check(list(entries) == [OUR_KEY] and entries[OUR_KEY]["InstallLocation"] == other, "one entry, for the new folder",
          entries)
    for link in (m.shortcut, desktop_link):
        check(os.path.isfile(link) and read_shortcut(link)["target"].lower() == (other + r"\selvara-browser.exe").lower(),
              "the shortcut follows", link, os.path.isfile(link) and read_shortcut(link))
    uninstall(m)
    check(not os.path.exists(unix_path(other)), "the folder removed once empty")
    check(not os.path.exists(m.shortcut) and not os.path.exists(desktop_link) and not our_entries(),
          "shortcuts and entry removed")
    path, state = profile
    check(os.path.isfile(path) and file_state(path) == state, "the profile untouched after update and uninstall", path)
    print("ok: update into another folder, then uninstall")


def main():
    if not os.environ.get("DISPLAY"):
        print("These tests need a display: run them through scripts/test.sh, or under xvfb-run.")
        return 1
    for name in ("SELVARA_INSTALLER_WORK", "SELVARA_PROBE", "SELVARA_CPACK_CONFIG", "SELVARA_SCRIPTED_LOADER"):
        if not os.environ.get(name):
            print("%s is not set" % name)
            return 1
    try:
        m = Machine()
        make_packages(m)
        runtime_message_when_interactive(m)
        first_install(m)
        runtime_checks(m)
        profile = place_profile(m)
        running_copy(m)
        uninstall_keeps_what_is_not_ours(m, profile)
        update_into_other_folder(m, profile)
    except Failure as e:
        print("FAILED:", e)
        return 1
    finally:
        run("wineserver", "-k")
    print("passed: installer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
