#!/usr/bin/env python3
"""Every command that the README, CHANGELOG.md and docs/ quote works as written
on a clean clone: each script, test file and folder a shell block names
exists, each preset is one of CMakePresets.json's of the right kind, each ctest
label is one the tests declare, each option a script is given is one it
reads, and each test a ctest -R names exists in the build. Paths of the tree
named in the prose exist too, and every link to a file, or to a heading of
one, leads somewhere. A shell block right after a `<!-- safe -->` line is
also run, from a copy of the tracked files, and must succeed.

    SELVARA_BUILD_DIR=build/default /usr/bin/python3 tests/docs/test_docs.py
"""

import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("SELVARA_BUILD_DIR") or os.path.join(ROOT, "build", "default")
CTEST = os.environ.get("SELVARA_CTEST") or "ctest"

# The tree's top-level folders: a code span starting with one of them names a path.
TREE = ("app/", "ui/", "platform/", "tests/", "scripts/", "packaging/", "cmake/", "docs/")
# What the build and the tests make: named by the docs, never in a clean clone.
OUTPUTS = ("build/", "~/", "/")
PRESET_KIND = {"cmake": "configurePresets", "cmake --build": "buildPresets",
               "ctest": "testPresets", "cpack": "packagePresets"}
# Wrappers whose own options come before the command they run.
WRAPPERS = {"sudo": {"-E"}, "nice": {"-n"}, "xvfb-run": {"-a", "-s"}}


def docs_files(root=ROOT):
    return ([os.path.join(root, "README.md"), os.path.join(root, "CHANGELOG.md")]
            + sorted(glob.glob(os.path.join(root, "docs", "*.md"))))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def shell_blocks(text):
    """(first line number, lines, safe) of each ```sh block."""
    blocks, lines = [], text.split("\n")
    i = 0
    while i < len(lines):
        if re.match(r"^\s*```(sh|bash|shell)\s*$", lines[i]):
            prev = next((lines[j].strip() for j in range(i - 1, -1, -1) if lines[j].strip()), "")
            start, i = i + 1, i + 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                i += 1
            blocks.append((start + 1, lines[start:i], prev == "<!-- safe -->"))
        i += 1
    return blocks


def without_comment(line):
    """The line without a trailing `# ...` that is outside quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i]
    return line


def simple_commands(line):
    """The words of each simple command on a line joined by &&, ||, ; or |."""
    words = shlex.split(without_comment(line))
    command = []
    for w in words:
        if w in ("&&", "||", ";", "|"):
            if command:
                yield command
            command = []
        else:
            command.append(w)
    if command:
        yield command


class Tree:
    def __init__(self, root, build):
        self.root, self.build = root, build
        presets = json.loads(read(os.path.join(root, "CMakePresets.json")))
        self.presets = {kind: {p["name"] for p in presets.get(kind, [])} for kind in PRESET_KIND.values()}
        labels = set()
        for cml in glob.glob(os.path.join(root, "tests", "**", "CMakeLists.txt"), recursive=True):
            labels.update(re.findall(r"\bLABELS\s+([A-Za-z0-9_]+)", read(cml)))
        self.labels = labels

    def exists(self, path, cwd):
        if path.startswith(OUTPUTS) or os.path.normpath(os.path.join(cwd, path)).startswith("build"):
            return True
        full = os.path.join(self.root, cwd, path)
        return bool(glob.glob(full)) or bool(glob.glob(full.rstrip("/") + ".*"))

    def ctest_matches(self, pattern):
        """None when no build is there to ask, else whether ctest knows a test matching the pattern."""
        if not os.path.exists(os.path.join(self.build, "CTestTestfile.cmake")):
            return None
        r = subprocess.run([CTEST, "-N", "-R", pattern], cwd=self.build, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=120)
        m = re.search(r"Total Tests: (\d+)", r.stdout)
        return bool(m and int(m.group(1)) > 0)


def check_command(tree, words, cwd):
    """The problems with one simple command run from `cwd` (relative to the root)."""
    problems = []
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        words = words[1:]
    while words and words[0] in WRAPPERS:
        options = WRAPPERS[words[0]]
        words = words[1:]
        while words and words[0].startswith("-"):
            takes_value = words[0] == "-s" or words[0] == "-n"
            words = words[2:] if takes_value and words[0] in options else words[1:]
    if not words:
        return problems, cwd
    program, args = words[0], words[1:]

    if program == "cd":
        target = args[0] if args else ""
        return problems, os.path.normpath(os.path.join(cwd, target))

    def need(path, what):
        if not tree.exists(path, cwd):
            problems.append("%s %s does not exist" % (what, path))

    def preset(kind_key, name):
        kind = PRESET_KIND[kind_key]
        if name not in tree.presets[kind]:
            problems.append("%s has no preset %r (it has %s)" % (kind, name, ", ".join(sorted(tree.presets[kind]))))

    def option_value(option):
        for i, a in enumerate(args):
            if a == option and i + 1 < len(args):
                return args[i + 1]
            if a.startswith(option + "="):
                return a.split("=", 1)[1]
        return None

    script = None
    if "/" in program and not program.startswith(OUTPUTS):
        need(program, "the program")
        script = program
    elif os.path.basename(program).startswith("python") and args and not args[0].startswith("-"):
        need(args[0], "the script")
        script, args = args[0], args[1:]

    if script and tree.exists(script, cwd) and not script.startswith(OUTPUTS):
        path = os.path.join(tree.root, cwd, script)
        text = read(path) if os.path.isfile(path) else ""
        for a in args:
            if a.startswith("--") and a.split("=", 1)[0] not in text:
                problems.append("%s reads no option %s" % (script, a.split("=", 1)[0]))
        if script.endswith(".py") and "unittest" in text:
            for a in args:
                if re.match(r"^[A-Z]\w*(\.\w+)?$", a):
                    cls, _, case = a.partition(".")
                    if not re.search(r"^class %s\b" % re.escape(cls), text, re.M):
                        problems.append("%s has no class %s" % (script, cls))
                    if case and not re.search(r"def %s\(" % re.escape(case), text):
                        problems.append("%s has no case %s" % (script, case))
        if os.path.basename(script) == "build.sh" and args and not args[0].startswith("-"):
            preset("cmake", args[0])
            preset("cmake --build", args[0])
        if os.path.basename(script) == "test.sh" and option_value("-L"):
            if option_value("-L") not in tree.labels:
                problems.append("no test has the label %r" % option_value("-L"))

    if program in ("cmake", "ctest", "cpack"):
        key = "cmake --build" if program == "cmake" and "--build" in args else program
        name = option_value("--preset")
        if name:
            preset(key, name)
        if program == "cmake":
            for option in ("-S", "--install"):
                if option_value(option):
                    need(option_value(option), "the folder")
        if program == "ctest":
            label = option_value("-L")
            if label and label not in tree.labels:
                problems.append("no test has the label %r (labels: %s)" % (label, ", ".join(sorted(tree.labels))))
            pattern = option_value("-R")
            if pattern and tree.ctest_matches(pattern) is False:
                problems.append("ctest knows no test matching %r in %s" % (pattern, tree.build))

    for a in args:
        if a.startswith(TREE):
            need(a, "the path")
    return problems, cwd


def check_blocks(tree, name, text):
    problems = []
    for first, lines, _ in shell_blocks(text):
        cwd = "."
        for n, line in enumerate(lines, first):
            try:
                commands = list(simple_commands(line))
            except ValueError as e:
                problems.append("%s:%d: cannot be read as a command: %s" % (name, n, e))
                continue
            for words in commands:
                found, cwd = check_command(tree, words, cwd)
                problems += ["%s:%d: %s" % (name, n, p) for p in found]
    return problems


def slug(heading):
    """The anchor a Markdown renderer gives a heading, as GitHub makes it."""
    s = re.sub(r"[`*_]", "", heading.strip().lower())
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def anchors(text):
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return {slug(h) for h in re.findall(r"^#{1,6}\s+(.*?)\s*#*\s*$", text, re.M)}


def check_links_and_paths(tree, path, text):
    problems, name = [], os.path.relpath(path, tree.root)
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"^[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        if not file_part:
            if anchor not in anchors(text):
                problems.append("%s: the link %s leads to no heading of its own page" % (name, target))
            continue
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
        if not os.path.exists(dest):
            problems.append("%s: the link %s leads to no file" % (name, target))
        elif anchor and dest.endswith(".md") and anchor not in anchors(read(dest)):
            problems.append("%s: the link %s leads to no heading of %s" % (name, target,
                                                                           os.path.relpath(dest, tree.root)))
    for span in re.findall(r"`([^`\n]+)`", prose):
        if span.startswith(TREE) and " " not in span and not re.search(r"[<>*{}]", span):
            if not tree.exists(span, "."):
                problems.append("%s: `%s` is not in the tree" % (name, span))
    return problems


def tracked_copy(root, dest):
    """The files a clean clone has: git's list where there is one, else the tree without build/."""
    try:
        files = subprocess.run(["git", "-C", root, "ls-files", "-z"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True, timeout=60).stdout.decode().split("\0")
        files = [f for f in files if f and os.path.exists(os.path.join(root, f))]
    except (OSError, subprocess.CalledProcessError):
        files = [os.path.relpath(os.path.join(d, f), root) for d, dirs, fs in os.walk(root)
                 for f in fs if not os.path.relpath(d, root).startswith(("build", ".git"))]
    for f in files:
        os.makedirs(os.path.dirname(os.path.join(dest, f)), exist_ok=True)
        shutil.copy2(os.path.join(root, f), os.path.join(dest, f))


class Docs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = Tree(ROOT, BUILD)

    def test_every_command_names_what_exists(self):
        problems = []
        for path in docs_files():
            problems += check_blocks(self.tree, os.path.relpath(path, ROOT), read(path))
        self.assertEqual(problems, [], "\n" + "\n".join(problems))

    def test_every_link_and_path_leads_somewhere(self):
        problems = []
        for path in docs_files():
            problems += check_links_and_paths(self.tree, path, read(path))
        self.assertEqual(problems, [], "\n" + "\n".join(problems))

    def test_safe_blocks_run_on_a_clean_copy(self):
        safe = [(path, first, lines) for path in docs_files()
                for first, lines, is_safe in shell_blocks(read(path)) if is_safe]
        self.assertTrue(safe, "no block is marked <!-- safe -->")
        with tempfile.TemporaryDirectory() as clone:
            tracked_copy(ROOT, clone)
            for path, first, lines in safe:
                with self.subTest(block="%s:%d" % (os.path.relpath(path, ROOT), first)):
                    r = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(lines)], cwd=clone,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                       timeout=120, stdin=subprocess.DEVNULL)
                    self.assertEqual(r.returncode, 0, "\n".join(lines) + "\n" + r.stdout[-3000:])


class Checker(unittest.TestCase):
    """The checks above, shown a page with one mistake each: each must be found."""

    def test_each_mistake_is_found(self):
        tree = Tree(ROOT, BUILD)
        cases = [
            ("a script that is not there", "scripts/nope.sh", "the program scripts/nope.sh does not exist"),
            ("a test file that is not there", "/usr/bin/python3 tests/e2e/test_nope.py", "the script"),
            ("an unknown configure preset", "cmake --preset nope", "configurePresets has no preset 'nope'"),
            ("a configure preset given to the build", "cmake --build --preset nope", "buildPresets has no preset"),
            ("an unknown test preset", "ctest --preset nope", "testPresets has no preset"),
            ("an unknown package preset", "cpack --preset nope", "packagePresets has no preset"),
            ("an unknown label", "xvfb-run -a ctest -L nope", "no test has the label 'nope'"),
            ("an unknown label for the test script", "scripts/test.sh -L nope", "no test has the label"),
            ("an option the script does not read", "scripts/run.sh --nope", "reads no option --nope"),
            ("an unknown preset for build.sh", "scripts/build.sh nope", "has no preset 'nope'"),
            ("a test class that is not there", "/usr/bin/python3 tests/e2e/test_browser.py Nope",
             "has no class Nope"),
            ("a test case that is not there", "/usr/bin/python3 tests/e2e/test_browser.py StartUp.test_nope",
             "has no case test_nope"),
            ("a script in the folder the command went into", "cd tests && /usr/bin/python3 e2e/test_nope.py",
             "the script e2e/test_nope.py does not exist"),
            ("a path argument", "ls tests/nope/", "the path tests/nope/ does not exist"),
        ]
        for name, command, expected in cases:
            with self.subTest(name):
                problems = check_blocks(tree, "page.md", "```sh\n%s\n```\n" % command)
                self.assertTrue(any(expected in p for p in problems), "%r: %r" % (command, problems))

    def test_a_ctest_pattern_that_matches_no_test_is_found(self):
        tree = Tree(ROOT, BUILD)
        if tree.ctest_matches("Window\\.") is None:
            self.skipTest("no build in %s to ask ctest" % BUILD)
        self.assertTrue(tree.ctest_matches("Window\\."), "the window's unit tests, in %s" % BUILD)
        problems = check_blocks(tree, "page.md", "```sh\ncd build/default && ctest -R NoSuchTestAnywhere\n```\n")
        self.assertTrue(any("ctest knows no test matching 'NoSuchTestAnywhere'" in p for p in problems), problems)

    def test_good_commands_pass(self):
        tree = Tree(ROOT, BUILD)
        page = "\n".join(["```sh",
                          "scripts/run.sh --demo   # a comment with scripts/nope.sh",
                          "cmake --preset windows && cmake --build --preset windows",
                          'xvfb-run -a -s "-screen 0 2560x1600x24 -noreset" ctest --preset windows',
                          "/usr/bin/python3 tests/e2e/test_browser.py StartUp",
                          "sudo cmake --install build/default",
                          "```"])
        self.assertEqual(check_blocks(tree, "page.md", page), [])

    def test_links_and_paths(self):
        tree = Tree(ROOT, BUILD)
        page = os.path.join(ROOT, "docs", "page.md")
        cases = [
            ("[x](nope.md)", "leads to no file"),
            ("[x](hacking.md#no-such-heading)", "leads to no heading"),
            ("[x](#nowhere)", "leads to no heading"),
            ("`platform/gtk/nope.cpp`", "is not in the tree"),
        ]
        for text, expected in cases:
            with self.subTest(text):
                problems = check_links_and_paths(tree, page, "# Page\n\n" + text + "\n")
                self.assertTrue(any(expected in p for p in problems), "%r: %r" % (text, problems))
        good = "# Page\n\n[x](hacking.md#tests) [y](#page) [z](https://example.invalid/) `platform/gtk/webkit/View`\n"
        self.assertEqual(check_links_and_paths(tree, page, good), [])


if __name__ == "__main__":
    unittest.main()
