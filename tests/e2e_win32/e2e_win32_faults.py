"""End-to-end, Windows build under wine: faults people met (lost settings, a window too small to
grab, a first picture that left no way on), checked by the window, its pixels and the settings
file."""

import unittest

from e2e_win32 import PLACE_INI, SESSION, WineCase
from xharness import solid

RED, BLUE = (255, 0, 0), (0, 0, 255)
BOM = b"\xef\xbb\xbf"


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class Settings(WineCase):
    def test_byte_order_mark_is_read_past_and_kept(self):
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(BOM + b"[form]\r\nleft=10\r\ntop=20\r\nwidth=400\r\nheight=300\r\n")
        viewer = self.open(ini=None)
        self.assertEqual(viewer.geometry(), (10, 20, 400, 300))
        self.assertEqual(self.close_by_chord(viewer, 200, 150), 0)
        self.assertEqual(self.settings(), BOM + b"[form]\r\nleft=10\r\ntop=20\r\nwidth=400\r\n"
                                                b"height=300\r\ncolor=16711680\r\n")

    def test_stored_size_of_no_pixels_gets_the_default_centred(self):
        viewer = self.open(ini="[form]\r\nwidth=0\r\nheight=-5\r\n")
        self.assertEqual(viewer.geometry(), (800, 420, 320, 240))


class Window(WineCase):
    def test_edge_dragged_past_the_other_leaves_a_window_that_can_be_grabbed(self):
        viewer = self.open()
        self.mouse(("mousemove", 2, 336), ("mousedown", 1), ("mousemove", 400, 336),
                   ("mousemove", 900, 336), ("mouseup", 1))
        self.mouse(("mousemove", 650, 238), ("mousedown", 1), ("mousemove", 650, 500),
                   ("mousemove", 650, 900), ("mouseup", 1))
        x, y, w, h = viewer.geometry()
        self.assertEqual((x + w, y + h, w, h), (673, 476, 40, 40))


class Pictures(WineCase):
    def test_first_picture_that_cannot_be_opened_still_steps_through_its_folder(self):
        solid(self.path("b.png"), "red")
        solid(self.path("c.png"), "blue")
        with open(self.path("a.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n damaged")
        self.open("a.png", ini=PLACE_INI)
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4))
        first = SESSION.screen().pixel(5, 241)
        self.mouse(("click", 4), ("mouseup", 3))
        self.assertEqual((first, SESSION.screen().pixel(5, 241)), (RED, BLUE))


if __name__ == "__main__":
    unittest.main()
