#!/usr/bin/env python3
"""The engine's stores in the profile, damaged as a disk error, a full disk, a
crash or a copy taken while in use leave them: the browser starts, shows its
first page, sets a damaged store aside beside itself and works with a new one;
a store it may not read is left as it is; nothing else of the profile moves."""

import glob
import hashlib
import os
import re
import shutil
import sqlite3
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

from browser import BROWSER, PROFILE, Browser  # noqa: E402

SET_ASIDE = re.compile(r"\.damaged-\d{4}-\d\d-\d\d-\d{6}(-\d+)?$")
# The browser with root's power over file modes taken away, so that a file
# without read permission is as unreadable to it as to any person's program.
WITHOUT_DAC = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
               "--bounding-set=-dac_override,-dac_read_search"]

# Where each store lies in the profile, as the engine lays it out.
STORES = {
    "cookies": "cookies.sqlite",
    "hsts": "cache/hsts-storage.sqlite",
    "localstorage": "localstorage/*.localstorage",
    "indexeddb": "databases/indexeddb/v1/*/*/IndexedDB.sqlite3",
}


def garble_header(path):
    with open(path, "r+b") as f:
        f.write(bytes((0xA5 ^ i) for i in range(16)))


def cut_in_half(path):
    os.truncate(path, os.path.getsize(path) // 2)


def zero_length(path):
    os.truncate(path, 0)


def folder_in_place(path):
    os.unlink(path)
    os.mkdir(path, 0o755)
    with open(os.path.join(path, "inside.txt"), "w") as f:
        f.write("a file of the person's, kept\n")


def damaged_inside(path):
    """Header and size as they were, every page after the first garbled: only
    SQLite's own check finds this."""
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(4096)
        f.write(bytes([0xA5]) * (size - 4096))


def unreadable(path):
    os.chmod(path, 0)


# damage -> (how, whether the store is set aside, whether it works again)
DAMAGES = {
    "garbled header": (garble_header, True, True),
    "cut in half": (cut_in_half, True, True),
    # SQLite takes an empty file for a new database: nothing to set aside.
    "zero length": (zero_length, False, True),
    "a folder in its place": (folder_in_place, True, True),
    # Found before the engine starts, or for IndexedDB while it runs.
    "damaged inside": (damaged_inside, True, True),
    # Not damaged: the person's permissions stay as they are, and so does the store.
    "unreadable": (unreadable, False, False),
}


def store_path(profile, store):
    found = glob.glob(os.path.join(profile, STORES[store]))
    if len(found) != 1:
        raise harness.E2EError("%s: expected one store at %s, found %s" % (store, STORES[store], found))
    return found[0]


def idb_key(a, b):
    return (a > b) - (a < b)


def checkpoint(path):
    """Fold a store's write-ahead log into it, as a clean shut-down of the
    engine leaves it, so that the damage done to the file is all there is."""
    db = sqlite3.connect(path)
    try:
        db.create_collation("IDBKEY", idb_key)
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    finally:
        db.close()


def quick_check(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        db.create_collation("IDBKEY", idb_key)
        return db.execute("PRAGMA quick_check").fetchall()
    finally:
        db.close()


def digest(path):
    st = os.lstat(path)
    if stat.S_ISDIR(st.st_mode):
        return ("dir", stat.S_IMODE(st.st_mode))
    with open(path, "rb") as f:
        return ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(f.read()).hexdigest())


def set_aside_copies(profile):
    found = []
    for folder, dirs, files in os.walk(profile):
        for name in dirs + files:
            if SET_ASIDE.search(name):
                found.append(os.path.relpath(os.path.join(folder, name), profile))
    return sorted(found)


class ProfileStores(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()

    def homes(self, root):
        env = {}
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                         ("XDG_RUNTIME_DIR", "runtime")):
            env[var] = os.path.join(root, sub)
            os.makedirs(env[var], mode=0o700, exist_ok=True)
        return env

    def start(self, env, name, argv=None):
        b = Browser(self.session, argv=argv, env=env, name=name)
        try:
            b.wait_caption("Selvara home", timeout=30)
        except AssertionError as e:
            raise AssertionError("%s; the browser %s, its windows %s; stderr ends:\n%s"
                                 % (e, "runs" if b.app.running() else "exited (%s)" % b.app.proc.returncode,
                                    b.app.windows(include_hidden=True), b.stderr_tail())) from e
        return b

    def close(self, b):
        self.assertEqual(b.close(), 0, "exit status; stderr ends:\n" + b.app.output()[1][-3000:])

    def seeded_profile(self):
        """A profile whose every store holds something: cookie c=seed, and
        "seed" in the page's localStorage and IndexedDB."""
        root = self.session.path("seed")
        env = self.homes(root)
        b = self.start(env, "browser-seed")
        b.open("www.selvara.com/setcookie?name=c&value=seed", title="Cookie set")
        b.open("www.selvara.com/store?v=seed", title="L=seed I=seed")
        self.close(b)
        profile = os.path.join(env["XDG_DATA_HOME"], PROFILE)
        for store in STORES:
            checkpoint(store_path(profile, store))
        return root

    def test_each_damaged_store_is_set_aside_and_works_again(self):
        seed = self.seeded_profile()
        for store in STORES:
            for damage, (do, moved, works) in DAMAGES.items():
                with self.subTest(store=store, damage=damage):
                    self.check_damage(seed, store, damage, do, moved, works)

    def check_damage(self, seed, store, damage, do, moved, works):
        tag = "%s-%s" % (store, damage.replace(" ", "-"))
        # A short folder: the engine's sockets in the runtime folder must fit
        # the 108 bytes of a socket's path.
        self.cases = getattr(self, "cases", 0) + 1
        root = self.session.path("c%d" % self.cases)
        env = self.homes(root)
        # The profile only: each start gets a runtime folder of its own.
        shutil.copytree(os.path.join(seed, "data"), env["XDG_DATA_HOME"], symlinks=True, dirs_exist_ok=True)
        profile = os.path.join(env["XDG_DATA_HOME"], PROFILE)
        path = store_path(profile, store)
        rel = os.path.relpath(path, profile)
        do(path)
        damaged = digest(path)
        argv = WITHOUT_DAC + [BROWSER] if damage == "unreadable" else None

        b = self.start(env, "browser-" + tag, argv)
        if moved:
            harness.wait_until(lambda: "set aside the damaged store " + path in b.app.output()[1], timeout=30,
                               what="the line that says %s was set aside" % rel)
        # The stores not damaged kept what they held.
        if store != "cookies":
            b.open("www.selvara.com/cookie?name=c", title="c=seed")
        if store not in ("localstorage", "indexeddb"):
            b.open("www.selvara.com/store", title="L=seed I=seed")
        if works:
            b.open("www.selvara.com/setcookie?name=c&value=next", title="Cookie set")
            b.open("www.selvara.com/store?v=next", title="L=next I=next")
        self.close(b)
        err = b.app.output()[1]
        lines = [ln for ln in err.splitlines() if "set aside the damaged store" in ln]

        copies = set_aside_copies(profile)
        if moved:
            self.assertEqual(len(copies), 1, "copies set aside: %s" % copies)
            copy = copies[0]
            self.assertEqual(os.path.dirname(copy), os.path.dirname(rel), "beside the store")
            self.assertTrue(os.path.basename(copy).startswith(os.path.basename(rel) + ".damaged-"), copy)
            kept = digest(os.path.join(profile, copy))
            owner_only = 0o700 if kept[0] == "dir" else 0o600
            self.assertEqual(kept[1], owner_only, "mode of %s" % copy)
            self.assertEqual(kept[::2], damaged[::2], "the copy is the damaged store as it was")
            if kept[0] == "dir":
                self.assertTrue(os.path.exists(os.path.join(profile, copy, "inside.txt")))
            self.assertEqual(len(lines), 1, "stderr:\n" + err[-3000:])
            self.assertIn(rel, lines[0])
            self.assertIn(os.path.basename(copy), lines[0])
        else:
            self.assertEqual(copies, [])
            self.assertEqual(lines, [], "stderr:\n" + err[-3000:])
        if damage == "unreadable":
            self.assertIn("cannot check the store %s (Permission denied); left as it is" % path, err)
            if store == "localstorage":
                # WebKit itself deletes a localStorage file it cannot open
                # and starts a new one: the engine's doing, not the program's.
                self.assertFalse(os.path.exists(path) and digest(path) == damaged)
            else:
                self.assertEqual(digest(path), damaged, "an unreadable store is left as it is")
            return
        if store == "hsts":
            self.assertEqual(quick_check(path), [("ok",)], "a sound store in the damaged one's place")

        # What was written after the damage is there at the next start.
        later = self.start(env, "browser-%s-later" % tag)
        later.open("www.selvara.com/cookie?name=c", title="c=next")
        later.open("www.selvara.com/store", title="L=next I=next")
        self.close(later)
        self.assertEqual(set_aside_copies(profile), copies, "nothing more set aside at the next start")

    def test_a_large_store_damaged_inside_is_set_aside_while_the_browser_runs(self):
        # Too large for SQLite's check before the first page: it comes once the engine runs.
        root = self.session.path("large")
        env = self.homes(root)
        profile = os.path.join(env["XDG_DATA_HOME"], PROFILE)
        b = self.start(env, "browser-large-seed")
        b.open("www.selvara.com/setcookie?name=c&value=seed", title="Cookie set")
        self.close(b)
        path = os.path.join(profile, "cookies.sqlite")
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE filler(v)")
        db.executemany("INSERT INTO filler VALUES(randomblob(4000))", [()] * 2500)
        db.commit()
        db.close()
        self.assertGreater(os.path.getsize(path), 9 << 20)
        damaged_inside(path)
        damaged = digest(path)

        b = self.start(env, "browser-large")
        harness.wait_until(lambda: "set aside the damaged store " + path in b.app.output()[1], timeout=60,
                           what="the line that says %s was set aside" % path)
        self.close(b)
        copies = set_aside_copies(profile)
        self.assertEqual(len(copies), 1, copies)
        self.assertEqual(digest(os.path.join(profile, copies[0]))[::2], damaged[::2])

        later = self.start(env, "browser-large-later")
        later.open("www.selvara.com/setcookie?name=c&value=next", title="Cookie set")
        self.close(later)
        last = self.start(env, "browser-large-last")
        last.open("www.selvara.com/cookie?name=c", title="c=next")
        self.close(last)
        self.assertEqual(set_aside_copies(profile), copies)

    def test_a_store_locked_by_another_program_is_left_as_it_is(self):
        root = self.session.path("locked")
        env = self.homes(root)
        profile = os.path.join(env["XDG_DATA_HOME"], PROFILE)
        b = self.start(env, "browser-locked-seed")
        b.open("www.selvara.com/setcookie?name=c&value=seed", title="Cookie set")
        self.close(b)
        path = os.path.join(profile, "cookies.sqlite")
        before = digest(path)
        holder = sqlite3.connect(path, isolation_level=None)
        try:
            holder.execute("BEGIN EXCLUSIVE")
            b = self.start(env, "browser-locked")
            harness.wait_until(lambda: "cannot check the store %s" % path in b.app.output()[1], timeout=30,
                               what="the line that says %s could not be checked" % path)
            self.close(b)
        finally:
            holder.rollback()
            holder.close()
        self.assertEqual(set_aside_copies(profile), [])
        self.assertEqual(digest(path), before, "the locked store is as it was")
        later = self.start(env, "browser-locked-later")
        later.open("www.selvara.com/cookie?name=c", title="c=seed")
        self.close(later)

    def test_at_most_three_copies_are_kept_of_a_store(self):
        root = self.session.path("three")
        env = self.homes(root)
        profile = os.path.join(env["XDG_DATA_HOME"], PROFILE)
        os.makedirs(profile, mode=0o700)
        cookies = os.path.join(profile, "cookies.sqlite")
        # Four older copies, one with its log; a copy of another store, and a file of the person's.
        older = ["cookies.sqlite.damaged-2020-01-0%d-000000" % d for d in (1, 2, 3, 4)]
        for name in older + ["cookies.sqlite.damaged-2020-01-01-000000-wal",
                             "hsts-storage.sqlite.damaged-2019-01-01-000000", "notes.txt"]:
            with open(os.path.join(profile, name), "w") as f:
                f.write(name)
        with open(cookies, "wb") as f:
            f.write(b"this is not a database, and it is long enough to hold a header" * 4)
        b = self.start(env, "browser-three")
        b.open("www.selvara.com/setcookie?name=c&value=kept", title="Cookie set")
        self.close(b)
        names = sorted(os.listdir(profile))
        new = [n for n in names if n.startswith("cookies.sqlite.damaged-2") and not n.startswith("cookies.sqlite.damaged-2020")]
        self.assertEqual(len(new), 1, names)
        self.assertEqual([n for n in names if n.startswith("cookies.sqlite.damaged-")],
                         sorted(older[2:] + new), "the newest three copies")
        for name in ("hsts-storage.sqlite.damaged-2019-01-01-000000", "notes.txt"):
            self.assertIn(name, names)
        later = self.start(env, "browser-three-later")
        later.open("www.selvara.com/cookie?name=c", title="c=kept")
        self.close(later)


if __name__ == "__main__":
    sys.exit(harness.run_tests())
