"""End-to-end: faults people met on the real window (lost settings, a window too small to grab, a
first picture that left no way on), checked by the window, its pixels and the settings file."""

import os
import subprocess
import time
import unittest

from e2e_viewer import (BINARY, MAKE_SHORTCUT, SESSION, ViewerCase, wait_for_window)
from xharness import Viewer, copy_viewer, solid

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
BOM = b"\xef\xbb\xbf"


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class Settings(ViewerCase):
    def stored(self):
        with open(self.path("orvi.ini"), "rb") as f:
            return f.read()

    def test_start_failing_before_the_settings_leaves_them_as_stored(self):
        mine = b"[form]\r\nleft=10\r\ntop=20\r\nwidth=300\r\nheight=200\r\ncolor=255\r\n"
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(mine)
        with open(self.path("broken.lnk"), "wb") as f:
            f.write(b"not a shortcut at all")
        binary = self.path("orvi")
        copy_viewer(BINARY, binary)
        proc = subprocess.Popen([binary, self.path("broken.lnk")], env=SESSION.env,
                                stderr=open(self.path("stderr.log"), "wb"))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        box = wait_for_window("Orvi")
        time.sleep(0.5)
        SESSION.xdotool("windowactivate", "--sync", box)
        SESSION.xdotool("key", "Return")
        viewer = Viewer.attach(SESSION, proc)
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)
        self.assertEqual(self.stored(), mine)

    def test_byte_order_mark_is_read_past_and_kept(self):
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(BOM + b"[form]\r\nleft=10\r\ntop=20\r\nwidth=400\r\nheight=300\r\n")
        viewer = self.open(ini=None)
        self.assertEqual(viewer.geometry(), (10, 20, 400, 300))
        self.assertEqual(self.close_by_chord(viewer, 200, 150), 0)
        self.assertEqual(self.stored(), BOM + b"[form]\r\nleft=10\r\ntop=20\r\nwidth=400\r\n"
                                              b"height=300\r\ncolor=16711680\r\n")

    def test_stored_size_of_no_pixels_gets_the_default_centred(self):
        viewer = self.open(ini="[form]\r\nwidth=0\r\nheight=-5\r\n")
        self.assertEqual(viewer.geometry(), (800, 420, 320, 240))


class Window(ViewerCase):
    def test_edge_dragged_past_the_other_leaves_a_window_that_can_be_grabbed(self):
        viewer = self.open()
        # The window is 673 x 240 at (0, 236): its left edge goes past its right one, its top
        # edge past its bottom one.
        self.mouse(("mousemove", 2, 336), ("mousedown", 1), ("mousemove", 400, 336),
                   ("mousemove", 900, 336), ("mouseup", 1))
        self.mouse(("mousemove", 650, 238), ("mousedown", 1), ("mousemove", 650, 500),
                   ("mousemove", 650, 900), ("mouseup", 1))
        x, y, w, h = viewer.geometry()
        self.assertEqual((x + w, y + h, w, h), (673, 476, 40, 40))
        # Still grabbed by its body and moved.
        self.mouse(("mousemove", x + 20, y + 20), ("mousedown", 1), ("mousemove", 300, 300),
                   ("mousemove", 320, 320), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (300, 300, 40, 40))


class Pictures(ViewerCase):
    def test_first_picture_that_cannot_be_opened_still_steps_through_its_folder(self):
        solid(self.path("b.png"), "red")
        solid(self.path("c.png"), "blue")
        with open(self.path("a.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n damaged")
        self.open(self.path("a.png"))
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4))
        first = SESSION.screen().pixel(5, 241)
        self.mouse(("click", 4), ("mouseup", 3))
        self.assertEqual((first, SESSION.screen().pixel(5, 241)), (RED, BLUE))

    def test_shortcut_to_a_folder_opens_its_first_picture(self):
        os.mkdir(self.path("pics"))
        solid(self.path("pics/a.png"), "lime")
        solid(self.path("pics/b.png"), "blue")
        subprocess.run([MAKE_SHORTCUT, self.path("pics.lnk"), self.path("pics")], check=True)
        self.open(self.path("pics.lnk"))
        self.assertEqual(SESSION.screen().pixel(5, 241), GREEN)
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4), ("mouseup", 3))
        self.assertEqual(SESSION.screen().pixel(5, 241), BLUE)


if __name__ == "__main__":
    unittest.main()
