#!/usr/bin/env python3
"""What the page engine gives a person by itself: browser keys, zoom, the find
bar, printing, the link-target bubble and downloads, driven through the X
server and read back from screenshots (text through tesseract)."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

harness.ensure_netns()

import portal  # noqa: E402
from browser import PAGE, Browser, set_clipboard  # noqa: E402

SELVARA = harness.SELVARA
WHITE = (255, 255, 255)
BUBBLE = (242, 242, 242)  # the bubble's background


def crop(image, box):
    """The part of an Image inside box (x, y, width, height)."""
    x, y, w, h = box
    rows = [image.rgb[((y + r) * image.width + x) * 3:((y + r) * image.width + x + w) * 3] for r in range(h)]
    return harness.Image(w, h, b"".join(rows))


def uniform(image, box, rgb):
    part = crop(image, box)
    return part.rgb == bytes(rgb) * (part.width * part.height)


class ConveniencesTest(unittest.TestCase):
    """Each test gets a fresh display, portal and browser with a fresh profile."""

    def setUp(self):
        self.session = harness.Session()
        self.addCleanup(self.session.close)
        self.session.start_xvfb()
        self.portal = self.session.start_portal()
        # The print dialog's "Print to File" writes into the program's working folder.
        here = os.getcwd()
        os.chdir(self.session.dir)
        self.addCleanup(os.chdir, here)
        self.b = Browser(self.session)
        self.b.wait_caption("Selvara home")
        self.downloads = os.path.join(self.b.env()["HOME"], "Downloads")

    # ------------------------------------------------------------ helpers

    def open(self, path, title=None):
        self.b.open(SELVARA + path, title)

    def click_page(self):
        """Give the page the focus with a click on an empty spot."""
        self.b.win.click(PAGE[0] + 700, PAGE[1] + 500)

    def size(self):
        img = self.b.win.image()
        return img, img.width, img.height

    def region(self, where):
        """Where a convenience shows, in window pixels, for the current size."""
        _, w, h = self.size()
        return {
            "find": (w - PAGE[0] - 470, PAGE[1], 470, 50),
            "zoom": (w // 2 - 150, PAGE[1], 300, 70),
            "bubble": (PAGE[0], h - PAGE[0] - 30, 800, 30),
            "downloads": (w - PAGE[0] - 470, PAGE[1] + 60, 470, h - 2 * PAGE[0] - 108),
        }[where]

    # Ways of preparing a region for tesseract: plain grey for dark text on
    # light ground, a threshold for coloured text, inverted for light text.
    OCR_WAYS = ((["-colorspace", "Gray"], "11"), (["-colorspace", "Gray", "-threshold", "50%"], "11"),
                (["-colorspace", "Gray", "-threshold", "50%"], "6"), (["-colorspace", "Gray", "-negate"], "6"))

    def ocr(self, where, image=None, tsv=False):
        """Text in a region of the window, as read each of OCR_WAYS (tsv: the
        words with their boxes, read the first way)."""
        box = self.region(where)
        shot = self.b.win.screenshot() if image is None else image
        texts = []
        for prepare, psm in self.OCR_WAYS[:1] if tsv else self.OCR_WAYS:
            path = self.session.artifact(where + ".png")
            harness.run_tool(["convert", shot, "-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1]), "+repage",
                              "-resize", "300%", *prepare, path], timeout=60)
            if tsv:
                break
            texts.append(harness.run_tool(["tesseract", path, "-", "--psm", psm], timeout=60))
        if not tsv:
            return "\n".join(texts)
        words = []
        for line in harness.run_tool(["tesseract", path, "-", "--psm", "11", "tsv"], timeout=60).splitlines()[1:]:
            f = line.split("\t")
            if len(f) == 12 and f[11].strip():
                x, y, w, h = (int(v) // 3 for v in f[6:10])
                words.append((f[11].strip(), box[0] + x + w // 2, box[1] + y + h // 2))
        return words

    def capture(self, accept, what, timeout=10):
        """The path of a screenshot, kept, of the first moment accept(image)
        holds: what shows only for a moment is read afterwards, however long
        reading it takes on a busy machine."""
        def shot():
            path = self.b.win.screenshot(self.session.artifact("moment.png"))
            return path, harness.Image.load(path)
        path, _ = harness.wait_until(shot, accept=lambda s: accept(s[1]), timeout=timeout, interval=0.05, what=what)
        return path

    def wait_text(self, where, pattern, timeout=15):
        return harness.wait_until(lambda: self.ocr(where), accept=lambda t: re.search(pattern, t),
                                  timeout=timeout, interval=0.2, what="%r in the %s" % (pattern, where))

    def words_in(self, window):
        """The words tesseract reads in a whole window, with their centres."""
        path = window.screenshot()
        out = []
        for line in harness.run_tool(["tesseract", path, "-", "--psm", "11", "tsv"], timeout=60).splitlines()[1:]:
            f = line.split("\t")
            if len(f) == 12 and f[11].strip():
                x, y, w, h = (int(v) for v in f[6:10])
                out.append((f[11].strip(), x + w // 2, y + h // 2))
        return out

    def click_word(self, where, word, timeout=10):
        words = harness.wait_until(lambda: self.ocr(where, tsv=True),
                                   accept=lambda ws: any(w == word for w, _, _ in ws),
                                   timeout=timeout, interval=0.2, what="the word %r in the %s" % (word, where))
        _, x, y = next(w for w in words if w[0] == word)
        self.b.win.click(x, y)

    def box_width(self, colour):
        box = self.b.win.image().find_color(colour)
        return box.width if box else None

    def wait_box_width(self, colour, width):
        harness.wait_until(lambda: self.box_width(colour), accept=lambda w: w == width, timeout=10, interval=0.2,
                           what="the box %d px wide" % width)

    def downloaded(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []

    def wait_file(self, name, size, timeout=30):
        path = os.path.join(self.downloads, name)
        harness.wait_until(lambda: os.path.isfile(path) and os.path.getsize(path) == size, timeout=timeout,
                           interval=0.2, what="%s of %d bytes in Downloads (have %s)" % (name, size, self.downloaded()))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), portal.file_bytes(size), name)

    def start_download(self, query):
        self.b.type_address(SELVARA + "/conv/file?" + query)
        self.b.win.key("Return")

    def dialogs(self):
        return [w for w in self.b.top_level_windows() if w != self.b.win]

    def wait_dialogs(self, n, timeout=15):
        return harness.wait_until(self.dialogs, accept=lambda d: len(d) == n, timeout=timeout, interval=0.1,
                                  what="%d windows besides the main one" % n)


class Keys(ConveniencesTest):
    def test_reload_back_forward_and_inspector(self):
        self.open("/a", "Page A")
        self.open("/b", "Page B")
        self.click_page()
        for keys in (["F5"], ["ctrl+r"], ["ctrl+shift+r"], ["ctrl+F5"]):
            with self.subTest(keys=keys):
                mark = self.portal.mark()
                self.b.win.key(*keys)
                self.portal.wait_for_request(SELVARA, "/b", since=mark)
        self.b.win.key("alt+Left")
        self.b.wait_caption("Page A")
        self.b.win.key("alt+Right")
        self.b.wait_caption("Page B")
        # From the address field too: these keys mean nothing to it.
        self.b.win.click(*self.b.field_point())
        mark = self.portal.mark()
        self.b.win.key("F5")
        self.portal.wait_for_request(SELVARA, "/b", since=mark)
        # The inspector opens docked at the bottom of the page area, and F12 closes it.
        self.click_page()
        _, w, h = self.size()
        bottom = (PAGE[0], h - PAGE[0] - 150, w - 2 * PAGE[0], 140)
        self.assertTrue(uniform(self.b.win.image(), bottom, WHITE))
        self.b.win.key("F12")
        harness.wait_until(lambda: not uniform(self.b.win.image(), bottom, WHITE), timeout=30, interval=0.3,
                           what="the inspector to show")
        self.click_page()
        self.b.win.key("F12")
        harness.wait_until(lambda: uniform(self.b.win.image(), bottom, WHITE), timeout=15, interval=0.3,
                           what="the inspector to close")
        self.assertEqual(self.dialogs(), [])

    def test_address_field_keeps_its_editing_keys(self):
        self.open("/conv/cjk", "CJK")
        self.click_page()
        self.b.win.key("ctrl+f")
        self.b.win.type_text("xyz")
        self.wait_text("find", r"No\s*matches")
        self.b.type_address("www.selvara.com/bq")
        self.b.win.key("BackSpace")
        self.b.win.key("Home")
        self.b.win.key("Delete")
        self.b.win.key("End")
        self.assertEqual(self.b.field_text(), "ww.selvara.com/b")  # ctrl+a and ctrl+c are the field's too
        self.b.win.click(*self.b.field_point())
        self.b.win.key("Home")
        self.b.win.type_text("w")
        self.b.win.key("Return")
        self.b.wait_caption("Page B")


class Zoom(ConveniencesTest):
    def test_zoom_steps_indicator_kept_per_view_and_reset(self):
        colour = harness.target_colour("/conv/zoom", "box")
        self.open("/conv/zoom?n=1", "Zoom 1")
        self.wait_box_width(colour, 200)
        zoom = self.region("zoom")
        self.click_page()
        self.b.win.key("ctrl+plus")
        self.b.win.key("ctrl+plus")
        # The level shows for a moment only: taken as it shows, read after.
        def zoomed_and_shown(img):
            box = img.find_color(colour)
            return box is not None and box.width == 250 and not uniform(img, zoom, WHITE)
        shot = self.capture(zoomed_and_shown, what="the box 250 px wide with the level shown")
        self.assertRegex(self.ocr("zoom", image=shot), r"125\s*%")
        # The level stays with the view from page to page.
        self.open("/conv/zoom?n=2", "Zoom 2")
        self.wait_box_width(colour, 250)
        self.click_page()
        for _ in range(3):
            self.b.win.key("ctrl+minus")
        self.wait_box_width(colour, 180)
        self.b.win.key("ctrl+0")
        self.wait_box_width(colour, 200)
        x, y = PAGE[0] + 700, PAGE[1] + 500
        harness.run_tool(["xdotool", "mousemove", "--window", str(self.b.win.id), str(x), str(y),
                          "keydown", "ctrl", "click", "4", "keyup", "ctrl"], env=self.session.x_env())
        self.wait_box_width(colour, 220)
        # The indicator goes by itself.
        harness.wait_until(lambda: uniform(self.b.win.image(), self.region("zoom"), WHITE), timeout=20,
                           interval=0.3, what="the zoom indicator to go")


class Find(ConveniencesTest):
    def test_find_a_cjk_word_with_its_count_next_and_previous(self):
        word = portal.CJK_WORD
        self.open("/conv/cjk", "CJK")
        self.click_page()
        self.b.win.key("ctrl+f")
        set_clipboard(self.session, word.encode("utf-8"))
        self.b.win.key("ctrl+v")
        # The page itself sees its first match selected.
        self.b.wait_caption("sel %s @2" % word)
        self.wait_text("find", r"1 of %d" % portal.CJK_COUNT)
        self.b.win.key("F3")
        self.b.wait_caption("sel %s @9" % word)
        self.wait_text("find", r"2 of %d" % portal.CJK_COUNT)
        self.b.win.key("shift+F3")
        self.b.wait_caption("sel %s @2" % word)
        self.wait_text("find", r"1 of %d" % portal.CJK_COUNT)

    def test_case_is_ignored_no_match_is_plain_and_escape_closes(self):
        self.open("/conv/cjk", "CJK")
        self.click_page()
        self.b.win.key("ctrl+f")
        self.b.win.type_text("sElVaRa")
        self.wait_text("find", r"1 of 3")
        self.b.win.key("Return")
        self.wait_text("find", r"2 of 3")
        self.b.win.type_text("q")
        self.wait_text("find", r"No\s*matches")
        self.b.win.key("Escape")
        harness.wait_until(lambda: uniform(self.b.win.image(), self.region("find"), WHITE), timeout=20,
                           interval=0.3, what="the find bar to close")
        # Ctrl+F brings it back with the last search.
        self.b.win.key("ctrl+f")
        self.wait_text("find", r"No\s*matches")


class Bubble(ConveniencesTest):
    def wait_drawn(self, element):
        _, left, top, _, _ = harness.TARGETS["/conv/links"][element]
        colour = harness.target_colour("/conv/links", element)
        harness.wait_until(lambda: self.b.win.image().pixel(PAGE[0] + left + 2, PAGE[1] + top + 2) == colour,
                           timeout=10, interval=0.1, what="%s to be drawn" % element)

    def hover(self, element):
        x, y = harness.target_centre("/conv/links", element)
        self.b.win.move_pointer(PAGE[0] + x, PAGE[1] + y)

    def test_the_bubble_shows_the_hovered_address_and_goes(self):
        self.open("/conv/links", "Links")
        self.wait_drawn("huge")
        self.hover("plain")
        self.wait_text("bubble", re.escape("https://www.selvara.com" + portal.PLAIN_LINK))
        self.b.win.move_pointer(PAGE[0] + 700, PAGE[1] + 500)
        harness.wait_until(lambda: uniform(self.b.win.image(), self.region("bubble"), WHITE), timeout=20,
                           interval=0.2, what="the bubble to go")

    def test_a_huge_hostile_address_is_shown_cut(self):
        self.open("/conv/links", "Links")
        self.wait_drawn("huge")
        self.hover("huge")
        text = self.wait_text("bubble", r"selvara\.com/conv/target\?q=")
        self.assertNotIn("\u202e", text)
        img = self.b.win.image()
        box = crop(img, (0, img.height - 60, img.width, 60)).find_color(BUBBLE)
        self.assertIsNotNone(box)
        self.assertLess(box.width, img.width * 0.6, "the bubble keeps to a part of the page's width")
        self.assertTrue(self.b.app.running())


class Downloads(ConveniencesTest):
    def test_progress_exact_bytes_and_safe_unique_names(self):
        size = 3_000_000
        self.click_page()
        # Slow enough (15 s) that the progress is still there however long reading the panel takes.
        self.start_download("size=%d&rate=200000&name=data.bin" % size)
        text = self.wait_text("downloads", r"of 2\.8 MB")
        self.assertIn("data.bin", text)
        self.wait_text("downloads", r"Done, 2\.8 MB", timeout=60)
        self.wait_file("data.bin", size)
        rows = [  # suggested name -> where it must land
            ("data.bin", "data (1).bin"),
            ("DATA.BIN", "DATA (2).BIN"),
            ("../../escape.bin", "escape.bin"),
            ("/etc/passwd", "passwd"),
            ("\x01ctl\u202eevil.bin", "_ctl_evil.bin"),  # the engine makes them "_" before the name reaches us
            ("..", "file"),  # the engine falls back to the address's last part
            ("x" * 300 + ".bin", "x" * 196 + ".bin"),
        ]
        for suggested, expected in rows:
            with self.subTest(suggested=suggested):
                self.start_download("size=4096&name=" + portal.quote(suggested, safe=""))
                self.wait_file(expected, 4096)
        # Without a name the engine cannot show it, so it is saved too.
        self.start_download("size=2048")
        self.wait_file("file (1)", 2048)
        # A link with a download attribute.
        self.open("/conv/links", "Links")
        self.b.click_page("/conv/links", "dl")
        harness.wait_until(lambda: {"server.bin", "from-attribute.bin"} & set(self.downloaded()), timeout=15,
                           what="the linked file in Downloads")
        home = os.path.dirname(self.downloads)
        self.assertFalse([n for n in os.listdir(home) if "escape" in n or "passwd" in n])
        self.assertFalse(os.path.exists("/escape.bin"))
        self.assertFalse([n for n in self.downloaded() if n.endswith(".part")])

    def test_cancel_or_closing_the_window_leaves_nothing(self):
        self.click_page()
        self.start_download("size=8000000&rate=200000&name=big.bin")
        # Progress against the whole size, in KB or, on a slow reading, already in MB.
        self.wait_text("downloads", r"[KM]B of 7\.6 MB")
        # Only partial names while it runs (the engine keeps one of its own beside ours).
        self.assertTrue(all(n.startswith("big.bin.part") for n in self.downloaded()), self.downloaded())
        self.click_word("downloads", "Cancel")
        self.wait_text("downloads", r"Cancelled")
        harness.wait_until(lambda: self.downloaded() == [], timeout=10, what="an empty Downloads folder")
        self.start_download("size=8000000&rate=200000&name=left.bin")
        harness.wait_until(self.downloaded, accept=lambda d: "left.bin.part" in d, timeout=10)
        self.assertEqual(self.b.close(), 0)
        harness.wait_until(lambda: self.downloaded() == [], timeout=10, what="an empty Downloads folder")


class Print(ConveniencesTest):
    def test_ctrl_p_opens_the_dialog_and_navigating_away_dismisses_it(self):
        self.open("/conv/print", "Print")
        self.click_page()
        self.b.win.key("ctrl+p")
        dialog = self.wait_dialogs(1)[0]
        self.assertEqual(dialog.title(), "Print")
        dialog.key("Escape")
        self.wait_dialogs(0)
        self.b.win.key("ctrl+p")
        self.wait_dialogs(1)
        # The toolbar still answers, and leaving the page takes the dialog along.
        self.b.click_button("home")
        self.b.wait_caption("Selvara home")
        self.wait_dialogs(0)

    def test_printing_to_a_file_writes_the_page(self):
        self.open("/conv/print", "Print")
        self.click_page()
        self.b.win.key("ctrl+p")
        dialog = self.wait_dialogs(1)[0]
        words = harness.wait_until(lambda: self.words_in(dialog), accept=lambda ws: any(w == "File" for w, _, _ in ws),
                                   timeout=15, interval=0.3, what='"Print to File" in the dialog')
        _, x, y = next(w for w in words if w[0] == "File")
        dialog.click(x, y)
        dialog.key("Return")
        self.wait_dialogs(0)
        pdf = os.path.join(self.session.dir, "output.pdf")
        def written():
            with open(pdf, "rb") as f:
                return f.read()
        # A PDF is whole once its end-of-file marker is written, last.
        data = harness.wait_until(written, accept=lambda d: d.rstrip().endswith(b"%%EOF"), timeout=30,
                                  interval=0.3, what="the printed file, written to its end")
        self.assertTrue(data.startswith(b"%PDF"))
        self.assertIn(b"/Type /Page", data)
        self.assertTrue(self.b.app.running())

    def test_a_page_printing_in_a_loop_is_throttled_and_never_holds_the_window(self):
        self.open("/conv/print?loop=1", "Print")
        pauses = []
        for _ in range(2):
            dialog = self.wait_dialogs(1)[0]
            dialog.key("Escape")
            self.wait_dialogs(0)
            closed = time.monotonic()
            self.wait_dialogs(1, timeout=20)
            pauses.append(time.monotonic() - closed)
        self.assertGreaterEqual(pauses[0], 1.8)
        self.assertGreaterEqual(pauses[1], 3.8)
        self.assertGreater(pauses[1], pauses[0])
        # The person's own Ctrl+P is never held back.
        self.dialogs()[0].key("Escape")
        self.wait_dialogs(0)
        self.b.win.key("ctrl+p")
        # The page's own next dialog would be held 8 s: one within 7 s is the person's.
        self.wait_dialogs(1, timeout=7)
        # Closing the window works with the dialog open.
        self.assertEqual(self.b.close(), 0)

    def test_home_works_while_a_looping_page_has_its_dialog_open(self):
        self.open("/conv/print?loop=1", "Print")
        self.wait_dialogs(1)
        self.b.click_button("home")
        self.b.wait_caption("Selvara home")
        self.wait_dialogs(0)
        # The looping page is gone once home shows; a dialog it had still asked for would
        # come before the program gets to a later click.
        self.b.click_button("morvane")
        self.b.wait_caption("Morvane home")
        self.assertEqual(self.dialogs(), [])


if __name__ == "__main__":
    sys.exit(harness.run_tests())
