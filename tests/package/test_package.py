#!/usr/bin/env python3
"""The Debian package as a person meets it: built by CPack from the package
preset, checked by Debian's own tools, installed into a throw-away root,
started from its menu entry on a virtual display and removed again.

Needs root (dpkg --root, and unshare so that the browser runs offline).
Set SELVARA_E2E_KEEP=1 to keep the work folder (package, root, logs)."""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import harness  # noqa: E402

PACKAGE = "selvara-browser"
X11_CLOSE = os.path.join(SOURCE, "scripts", "x11-close.py")


def run(argv, timeout=600, check=True, **kw):
    """Run a command, returning (exit status, stdout and stderr together)."""
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, text=True, timeout=timeout,
                       **kw)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (exit %d):\n%s"
                             % (" ".join(argv), r.returncode, r.stdout[-4000:]))
    return r.returncode, r.stdout


def project_version():
    with open(os.path.join(SOURCE, "app", "version.txt"), encoding="utf-8") as f:
        m = re.search(r"^ProductVersion=([0-9.]+)$", f.read(), re.M)
    return m.group(1)


def desktop_entry(path):
    """The [Desktop Entry] group as a dict."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line \
                    and not line.startswith("#"):
                k, v = line.split("=", 1)
                entry[k.strip()] = v.strip()
    return entry


def exec_argv(exec_line):
    """The command of an Exec line as a launcher runs it with no file or URL:
    field codes dropped, %% kept as %."""
    argv = []
    for word in shlex.split(exec_line):
        if re.fullmatch(r"%[fFuUdDnNickvm]", word):
            continue
        argv.append(word.replace("%%", "%"))
    return argv


def ibus_module_installed(multiarch):
    return bool(glob.glob("/usr/lib/%s/gtk-3.0/*/immodules/im-ibus.so" % multiarch))


class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: dpkg --root and unshare")
        cls.keep = os.environ.get("SELVARA_E2E_KEEP") == "1"
        cls.work = tempfile.mkdtemp(prefix="selvara-package-")
        try:
            cls.build()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def build(cls):
        for argv in (["cmake", "--preset", "package"],
                     ["cmake", "--build", "--preset", "package", "-j", "2"],
                     ["cpack", "--preset", "package",
                      "-B", os.path.join(cls.work, "out")]):
            run(argv, cwd=SOURCE)
        arch = run(["dpkg", "--print-architecture"])[1].strip()
        cls.multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"])[1].strip()
        cls.version = project_version()
        cls.debs = sorted(os.path.basename(p) for p in
                          glob.glob(os.path.join(cls.work, "out", "*.deb")))
        cls.expected_name = "%s_%s_%s.deb" % (PACKAGE, cls.version, arch)
        cls.deb = os.path.join(cls.work, "out", cls.expected_name)
        cls.tree = os.path.join(cls.work, "tree")
        if os.path.exists(cls.deb):
            run(["dpkg-deb", "-x", cls.deb, cls.tree])

    @classmethod
    def tearDownClass(cls):
        if cls.keep:
            print("kept %s" % cls.work, file=sys.stderr)
        else:
            shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.debs, [self.expected_name])

    def in_tree(self, path):
        return os.path.join(self.tree, path)

    def test_holds_the_program_its_engine_and_what_a_desktop_shows(self):
        icons = ["usr/share/icons/hicolor/%dx%d/apps/selvara-browser.png" % (s, s)
                 for s in (16, 24, 32, 48, 64, 128, 256)]
        expected = {
            "usr/bin/selvara-browser",
            "usr/lib/%s/selvara-browser/libselvara-webview.so" % self.multiarch,
            "usr/share/applications/com.selvara.Browser.desktop",
            "usr/share/icons/hicolor/scalable/apps/selvara-browser.svg",
            "usr/share/metainfo/com.selvara.Browser.metainfo.xml",
            "usr/share/man/man1/selvara-browser.1.gz",
            "usr/share/doc/selvara-browser/copyright",
            "usr/share/doc/selvara-browser/changelog.gz",
            *icons,
        }
        files = set()
        for top, dirs, names in os.walk(self.tree):
            for n in names:
                files.add(os.path.relpath(os.path.join(top, n), self.tree))
        self.assertEqual(files, expected)
        self.assertTrue(os.access(self.in_tree("usr/bin/selvara-browser"), os.X_OK))

    def test_looks_for_libraries_only_where_it_is_installed(self):
        # An empty entry in a run path is the working folder: a library of
        # the same name there would be loaded in the program's place.
        built = os.path.join(SOURCE, "build", "package", "bin", "selvara-browser")
        for path in (self.in_tree("usr/bin/selvara-browser"), built):
            with self.subTest(path):
                dynamic = run(["readelf", "-d", path])[1]
                paths = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)
                for entry in ":".join(paths).split(":") if paths else []:
                    self.assertTrue(entry.startswith(("$ORIGIN/", "/")), "run path %r" % paths)

    def test_depends_on_what_the_binaries_link_and_what_the_engine_runs(self):
        depends = run(["dpkg-deb", "-f", self.deb, "Depends"])[1]
        groups = [g.strip() for g in depends.split(",")]
        names = [{re.match(r"[a-z0-9.+-]+", alt.strip()).group(0)
                  for alt in g.split("|")} for g in groups]
        for wanted in (
                # found by dpkg-shlibdeps in the executable and the module
                "libgtk-3-0", "libwebkit2gtk-4.1-0",
                # needed at run time without a link
                "bubblewrap", "xdg-dbus-proxy", "glib-networking",
                "fonts-noto-cjk"):
            with self.subTest(wanted):
                self.assertTrue(any(wanted in n for n in names), depends)

    def test_lintian_finds_no_error_or_warning(self):
        status, out = run(["lintian", "--display-info", "--pedantic", self.deb],
                          check=False)
        print("lintian (exit %d):\n%s" % (status, out))
        problems = [l for l in out.splitlines() if re.match(r"[EW]: ", l)]
        self.assertEqual(problems, [])
        self.assertEqual(status, 0)

    def test_desktop_entry_and_appstream_metadata_validate(self):
        desktop = self.in_tree("usr/share/applications/com.selvara.Browser.desktop")
        status, out = run(["desktop-file-validate", desktop], check=False)
        print("desktop-file-validate (exit %d): %s" % (status, out or "no remarks"))
        self.assertEqual((status, out), (0, ""))
        metainfo = self.in_tree("usr/share/metainfo/com.selvara.Browser.metainfo.xml")
        for argv in (["appstreamcli", "validate", "--no-net", metainfo],
                     # also checks that the launchable entry is in the package
                     ["appstreamcli", "validate-tree", "--no-net", self.tree]):
            status, out = run(argv, check=False)
            print("%s (exit %d):\n%s" % (" ".join(argv[:2]), status, out))
            self.assertEqual(status, 0, out)
            self.assertIn("Validation was successful", out)
        entry = desktop_entry(desktop)
        self.assertTrue(os.path.exists(self.in_tree(
            "usr/share/icons/hicolor/scalable/apps/%s.svg" % entry["Icon"])))

    def test_installs_starts_from_its_menu_entry_and_removes_cleanly(self):
        root = os.path.join(self.work, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        os.makedirs(os.path.join(admin, "info"))
        os.makedirs(os.path.join(admin, "updates"))
        # This machine's package database, so that dpkg checks the
        # dependencies against what is really installed and leaves the
        # folders other packages own; no trigger or script comes along.
        shutil.copy("/var/lib/dpkg/status", admin)
        for lst in glob.glob("/var/lib/dpkg/info/*.list"):
            shutil.copy(lst, os.path.join(admin, "info"))
        open(os.path.join(admin, "available"), "w").close()
        shared = set()
        for lst in glob.glob(os.path.join(admin, "info", "*.list")):
            with open(lst, encoding="utf-8", errors="replace") as f:
                shared.update(line.rstrip("\n").lstrip("/") for line in f)

        print(run(["dpkg", "--root", root, "-i", self.deb])[1])
        files = run(["dpkg", "--root", root, "-L", PACKAGE])[1].split()
        self.assertIn("/usr/bin/selvara-browser", files)

        entry = desktop_entry(os.path.join(
            root, "usr/share/applications/com.selvara.Browser.desktop"))
        argv = exec_argv(entry["Exec"])
        path = os.path.join(root, "usr/bin") + os.pathsep + os.environ["PATH"]
        program = shutil.which(argv[0], path=path)
        self.assertEqual(program, os.path.join(root, "usr/bin/selvara-browser"))
        module = os.path.join(root, "usr/lib", self.multiarch,
                              "selvara-browser/libselvara-webview.so")

        home = os.path.join(self.work, "home")
        os.makedirs(home, mode=0o700)
        env = {"PATH": path, "HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local/share"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_STATE_HOME": os.path.join(home, ".local/state")}
        with harness.Session(keep=self.keep) as s:
            s.start_xvfb()
            # Without a network, as the test machine may have one: the portal
            # stays unreachable and the window keeps its first caption.
            app = s.launch(["unshare", "--net", "--", program, *argv[1:]],
                           env=env, name="browser")
            win = app.window(timeout=60)
            self.assertEqual(win.title(), "Form1")
            wm_class = run(["xprop", "-id", str(win.id), "WM_CLASS"],
                           env=s.x_env())[1]
            self.assertIn('"%s"' % entry["StartupWMClass"], wm_class)

            def maps():
                with open("/proc/%d/maps" % app.pid) as f:
                    return f.read()
            harness.wait_until(lambda: module in maps(), timeout=60,
                               what="the packaged engine module to be loaded")
            harness.wait_until(
                lambda: "bwrap" in {harness.proc_name(p)
                                    for p in harness.descendants(app.pid)},
                timeout=60, what="a sandboxed render process")

            run([harness.SYSTEM_PYTHON, X11_CLOSE, str(win.id)], env=s.x_env())
            self.assertEqual(app.wait_exit(timeout=30), 0)

        profile = os.path.join(home, ".local/share/bds.exe.WebView2")
        self.assertTrue(os.path.isdir(profile))

        print(run(["dpkg", "--root", root, "--purge", PACKAGE])[1])
        left = []
        for top, dirs, names in os.walk(root):
            rel = os.path.relpath(top, root)
            if rel == "var/lib/dpkg" or rel.startswith("var/lib/dpkg/"):
                continue
            for n in names:
                left.append(os.path.join(rel, n))
            for d in dirs:
                p = os.path.normpath(os.path.join(rel, d))
                if p not in shared and not "var/lib/dpkg".startswith(p):
                    left.append(p + "/")
        self.assertEqual(left, [], "left in the root after removal")

        # Mesa keeps one shader cache for every OpenGL program of the user;
        # it is the system's, not the browser's, and may be deleted any time.
        shared_caches = [os.path.join(home, ".cache/mesa_shader_cache")]
        # GTK's IBus input module, when the machine has it, makes the folder
        # where it looks for the daemon's address in every GTK program.
        ibus_bus = os.path.join(home, ".config/ibus/bus")
        if os.path.isdir(ibus_bus):
            self.assertTrue(ibus_module_installed(self.multiarch),
                            ".config/ibus/bus made without GTK's IBus module")
            self.assertEqual(os.listdir(ibus_bus), [],
                             "the browser wrote into IBus's folder")
            shared_caches.append(ibus_bus)
        outside_profile = []
        for top, dirs, names in os.walk(home):
            for n in dirs + names:
                p = os.path.join(top, n)
                if not any(p == keep or p.startswith(keep + "/")
                           or keep.startswith(p + "/")
                           for keep in [profile, *shared_caches]):
                    outside_profile.append(os.path.relpath(p, home))
        self.assertEqual(outside_profile, [],
                         "the browser wrote outside its profile folder")


if __name__ == "__main__":
    sys.exit(harness.run_tests())
