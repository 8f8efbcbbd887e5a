#!/usr/bin/env python3
"""The version is said in one place, app/version.txt, and CHANGELOG.md says
when each release came out; cmake/Version.cmake reads both for the build.
Checks that the tree's own files agree, that what the build made from them
says the same, and that Version.cmake refuses a changelog and a version that
disagree, with a message that says how.

    SELVARA_BUILD_DIR=build/default /usr/bin/python3 tests/docs/test_versions.py
"""

import datetime
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("SELVARA_BUILD_DIR") or os.path.join(ROOT, "build", "default")
CMAKE = os.environ.get("SELVARA_CMAKE") or "cmake"
HEADING = re.compile(r"^## (\S+) - (\S+)$", re.M)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def version_txt(root=ROOT):
    return dict(line.split("=", 1) for line in read(os.path.join(root, "app", "version.txt")).splitlines()
                if "=" in line)


def changelog_releases(root=ROOT):
    return HEADING.findall(read(os.path.join(root, "CHANGELOG.md")))


def run_version_cmake(version, changelog):
    """Runs cmake/Version.cmake on a tree of its own; returns (exit code, output, values)."""
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "cmake"))
        os.makedirs(os.path.join(tree, "app"))
        shutil.copy(os.path.join(ROOT, "cmake", "Version.cmake"), os.path.join(tree, "cmake"))
        with open(os.path.join(tree, "app", "version.txt"), "w", encoding="utf-8") as f:
            f.write("FileVersion=%s\nProductVersion=%s\n" % (version, version))
        with open(os.path.join(tree, "CHANGELOG.md"), "w", encoding="utf-8") as f:
            f.write(changelog)
        script = os.path.join(tree, "print.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write('include(${CMAKE_CURRENT_LIST_DIR}/cmake/Version.cmake)\n'
                    'foreach(v SELVARA_VERSION SELVARA_RELEASE_DATE SELVARA_RELEASE_STAMP SELVARA_APPSTREAM_RELEASES)\n'
                    '  string(REPLACE "\\n" " " value "${${v}}")\n'
                    '  message(STATUS "${v}=${value}")\n'
                    'endforeach()\n')
        r = subprocess.run([CMAKE, "-P", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=60)
    values = dict(re.findall(r"^-- (SELVARA_\w+)=(.*)$", r.stdout, re.M))
    return r.returncode, r.stdout, values


class TheTreeAgrees(unittest.TestCase):
    def test_version_txt_gives_the_same_version_for_the_file_and_the_product(self):
        v = version_txt()
        self.assertRegex(v.get("ProductVersion", ""), r"^\d+\.\d+\.\d+\.\d+$", "app/version.txt: %r" % v)
        self.assertEqual(v.get("FileVersion"), v.get("ProductVersion"), "app/version.txt: %r" % v)

    def test_the_newest_changelog_entry_is_the_version(self):
        releases = changelog_releases()
        self.assertTrue(releases, "CHANGELOG.md has no release heading")
        self.assertEqual(releases[0][0], version_txt()["ProductVersion"],
                         "CHANGELOG.md's newest release against app/version.txt; releases: %r" % releases)

    def test_the_built_appstream_releases_are_the_changelog_releases(self):
        path = os.path.join(BUILD, "packaging", "com.selvara.Browser.metainfo.xml")
        if not os.path.exists(path):
            self.skipTest("no metainfo in %s: this build makes no Linux packaging" % BUILD)
        releases = [(r.get("version"), r.get("date")) for r in ET.parse(path).getroot().iter("release")]
        self.assertEqual(releases, changelog_releases(), path)

    def test_the_built_debian_changelog_has_the_version_and_its_day(self):
        path = os.path.join(BUILD, "packaging", "changelog")
        if not os.path.exists(path):
            self.skipTest("no Debian changelog in %s: this build makes no Linux packaging" % BUILD)
        text = read(path)
        version, date = changelog_releases()[0]
        day = datetime.date.fromisoformat(date)
        self.assertTrue(text.startswith("selvara-browser (%s) " % version), text)
        self.assertIn("  %s 12:00:00 +0000" % day.strftime("%a, %-d %b %Y"), text)

    def test_the_project_is_configured_with_the_version(self):
        path = os.path.join(BUILD, "CMakeCache.txt")
        if not os.path.exists(path):
            self.skipTest("no build in %s" % BUILD)
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", read(path), re.M)
        self.assertIsNotNone(m, path)
        self.assertEqual(m.group(1), version_txt()["ProductVersion"])


class VersionCmake(unittest.TestCase):
    def test_the_release_day_and_its_weekday(self):
        # Days either side of the ends of months, of a leap February and of a year.
        for date in ("2026-12-12", "2024-02-29", "2024-03-01", "2027-01-01", "2025-12-31", "2100-03-01"):
            with self.subTest(date=date):
                rc, out, values = run_version_cmake("2.0.0.0", "# Changelog\n\n## 2.0.0.0 - %s\n\n- x\n" % date)
                self.assertEqual(rc, 0, out)
                day = datetime.date.fromisoformat(date)
                self.assertEqual(values.get("SELVARA_RELEASE_DATE"), date, out)
                self.assertEqual(values.get("SELVARA_RELEASE_STAMP"),
                                 day.strftime("%a, %-d %b %Y") + " 12:00:00 +0000", out)

    def test_every_release_reaches_the_appstream_list_newest_first(self):
        rc, out, values = run_version_cmake(
            "1.1.0.0", "## 1.1.0.0 - 2027-02-01\n\n- b\n\n## 1.0.0.0 - 2026-12-12\n\n- a\n")
        self.assertEqual(rc, 0, out)
        self.assertEqual(values.get("SELVARA_VERSION"), "1.1.0.0")
        self.assertEqual(re.findall(r'<release version="([^"]+)" date="([^"]+)"/>',
                                    values.get("SELVARA_APPSTREAM_RELEASES", "")),
                         [("1.1.0.0", "2027-02-01"), ("1.0.0.0", "2026-12-12")], out)

    def test_disagreements_stop_the_build_and_say_what_to_do(self):
        cases = [
            ("a version with no entry", "1.1.0.0", "## 1.0.0.0 - 2026-12-12\n",
             "newest release is 1.0.0.0, but app/version.txt says 1.1.0.0"),
            ("an entry for a version not yet set", "1.0.0.0", "## 1.1.0.0 - 2027-02-01\n## 1.0.0.0 - 2026-12-12\n",
             "newest release is 1.1.0.0, but app/version.txt says 1.0.0.0"),
            ("no release at all", "1.0.0.0", "# Changelog\n\nNothing yet.\n",
             "newest release is no release at all"),
            ("a heading of another shape", "1.0.0.0", "## Version 1.0.0.0 (2026-12-12)\n",
             "a release's heading reads '## 1.2.3.4 - YYYY-MM-DD'"),
            ("a month that is none", "1.0.0.0", "## 1.0.0.0 - 2026-13-01\n", "2026-13-01 is not a date"),
            ("a version of three numbers", "1.0.0", "## 1.0.0 - 2026-12-12\n",
             "ProductVersion must be four numbers"),
        ]
        for name, version, changelog, message in cases:
            with self.subTest(name):
                rc, out, _ = run_version_cmake(version, changelog)
                self.assertNotEqual(rc, 0, out)
                self.assertIn(message, " ".join(out.split()))


if __name__ == "__main__":
    unittest.main()
