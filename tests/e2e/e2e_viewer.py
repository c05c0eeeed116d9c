"""End-to-end: the real viewer on Xvfb under openbox, checked by the window's properties and
pixels."""

import os
import subprocess
import unittest

from xharness import Viewer, XSession, make_picture, remove_folder, temp_folder

BINARY = os.environ.get("ORVI_BINARY", "orvi")
MAKE_SHORTCUT = os.environ.get("ORVI_MAKE_SHORTCUT", "make_shortcut")
SESSION = XSession()

RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


def quadrants(path, w=200, h=100):
    """Red, green / blue, yellow quadrants."""
    make_picture(path, ["-size", f"{w // 2}x{h // 2}", "xc:red", "xc:lime", "+append",
                        "(", "-size", f"{w // 2}x{h // 2}", "xc:blue", "xc:yellow", "+append", ")",
                        "-append"])


class ViewerCase(unittest.TestCase):
    def setUp(self):
        self.folder = temp_folder()
        self.viewers = []

    def tearDown(self):
        for v in self.viewers:
            v.close()
        remove_folder(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def open(self, *args):
        viewer = Viewer(SESSION, BINARY, *args)
        self.viewers.append(viewer)
        return viewer


class Core(ViewerCase):
    def test_window_is_frameless_topmost_at_its_fixed_place(self):
        quadrants(self.path("q.png"))
        viewer = self.open(self.path("q.png"))
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertIn("_NET_WM_STATE_ABOVE", viewer.prop("_NET_WM_STATE"))
        self.assertIn('"Orvi"', viewer.prop("_NET_WM_NAME"))
        self.assertRegex(viewer.prop("_NET_FRAME_EXTENTS"), r"= 0, 0, 0, 0")
        self.assertIn("Icon (48 x 48)", viewer.prop("_NET_WM_ICON")[:200])

    def test_picture_is_drawn_at_actual_size_on_white(self):
        quadrants(self.path("q.png"))
        self.open(self.path("q.png"))
        shot = SESSION.screen()
        for (x, y), colour in {(5, 5): RED, (195, 5): GREEN, (5, 95): BLUE, (195, 95): YELLOW,
                               (99, 49): RED, (100, 50): YELLOW, (250, 50): WHITE,
                               (5, 150): WHITE, (672, 239): WHITE}.items():
            self.assertEqual(shot.pixel(x, 236 + y), colour, (x, y))

    def test_damaged_file_shows_white_text_with_black_shadow(self):
        with open(self.path("broken.jpg"), "wb") as f:
            f.write(b"\xff\xd8 this is not really a jpeg")
        self.open(self.path("broken.jpg"))
        shot = SESSION.screen()
        text = shot.colours(0, 236, 400, 236 + 20)
        self.assertIn(BLACK, text)
        self.assertIn(WHITE, text)
        self.assertEqual(shot.colours(0, 236 + 60, 673, 236 + 240), {WHITE})

    def test_shortcut_opens_its_target(self):
        os.mkdir(self.path("t"))
        quadrants(self.path("t/q.png"))
        subprocess.run([MAKE_SHORTCUT, self.path("link.lnk"), self.path("t/q.png")], check=True)
        self.open(self.path("link.lnk"))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 236 + 5), RED)
        self.assertEqual(shot.pixel(195, 236 + 95), YELLOW)


if __name__ == "__main__":
    unittest.main()
