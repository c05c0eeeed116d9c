"""End-to-end: the Windows build's text lines wider than its window go on below, broken at the
path's separators, as the Linux build's do; none is cut at the window's right edge."""

import os
import shutil
import unittest

from wineharness import EXE, WineSession, WineViewer, windows_path
from xharness import SessionCase, solid

SESSION = WineSession()

WHITE = (255, 255, 255)
LEFT, TOP, WIDTH, HEIGHT = 0, 236, 673, 240
# A grey background, on which both the text (white) and its shadow (black) show.
GREY_INI = f"[form]\r\nleft={LEFT}\r\ntop={TOP}\r\nwidth={WIDTH}\r\nheight={HEIGHT}\r\n" \
           "color=8421504\r\n"
# Eight folders of 61 characters, no space or hyphen in them: with the test's own folder, a path
# of some 540 that breaks only at its backslashes, six lines in the window.
LONG_FOLDER = os.path.join(*[f"a_folder_for_the_pictures_taken_by_the_sea_in_the_summer_of_{i}"
                             for i in range(8)])


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


def damaged(path):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 64)


class Wrap(SessionCase):
    session = SESSION
    SETTLE = 0.5

    def lowest_text_row(self, folder, make, chord):
        """Opens a picture made by make in folder (under the test's own), shows the information
        lines if chord, and gives how far below the window's top the lowest white pixel is."""
        os.makedirs(self.path(folder), exist_ok=True)
        picture = self.path(os.path.join(folder, "the_last_picture.png"))
        make(picture)
        exe = self.path("orvi.exe")
        if not os.path.exists(exe):
            shutil.copy2(EXE, exe)
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(GREY_INI)
        viewer = WineViewer(SESSION, "wine", exe, windows_path(picture))
        self.viewers.append(viewer)
        if chord:
            self.mouse(("mousemove", 600, TOP + 200), ("mousedown", 1), ("mousedown", 3),
                       ("mouseup", 3), ("mouseup", 1))
        shot = SESSION.screen()
        self.assertEqual(self.close_by_chord(viewer, 600, TOP + 200), 0)
        rows = [y for y in range(TOP, TOP + HEIGHT)
                if WHITE in shot.colours(LEFT, y, LEFT + WIDTH, y + 1)]
        self.assertTrue(rows, "no text")
        return rows[-1] - TOP

    def test_lines_longer_than_the_window_go_on_below(self):
        # The short failure line is a single line: how far down it reaches is one line's height.
        line = self.lowest_text_row("short", damaged, False) + 1
        for what, make, chord in (("the failure line", damaged, False),
                                  ("the information lines", lambda p: solid(p, "gray30", 8, 8),
                                   True)):
            with self.subTest(what):
                short = self.lowest_text_row("short", make, chord)
                long = self.lowest_text_row(LONG_FOLDER, make, chord)
                self.assertGreater(long - short, 3 * line, f"{what}: the path is cut short")


if __name__ == "__main__":
    unittest.main()
