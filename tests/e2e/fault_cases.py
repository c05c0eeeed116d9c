"""Cases of faults people met, run on both builds' windows (Linux here, Windows under wine): a
case class mixes one of these with its build's case, which gives open(*args, ini=...),
open_named(name) for a file in the case's folder, make_shortcut(link, target) for two of them,
settings() for the settings file's bytes, close_by_chord(), mouse() and session."""

import os

from xharness import solid

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
BOM = b"\xef\xbb\xbf"


class SettingsFaults:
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


class WindowFaults:
    def test_edge_dragged_past_the_other_leaves_a_window_that_can_be_grabbed(self):
        viewer = self.open()
        # The window is 673 x 240 at (0, 236): its left edge goes past its right one, then its
        # top edge past its bottom one.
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


class PictureFaults:
    def test_first_picture_that_cannot_be_opened_still_steps_through_its_folder(self):
        solid(self.path("b.png"), "red")
        solid(self.path("c.png"), "blue")
        with open(self.path("a.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n damaged")
        self.open_named("a.png")
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4))
        first = self.session.screen().pixel(5, 241)
        self.mouse(("click", 4), ("mouseup", 3))
        self.assertEqual((first, self.session.screen().pixel(5, 241)), (RED, BLUE))

    def test_shortcut_to_a_folder_opens_its_first_picture(self):
        os.mkdir(self.path("pics"))
        solid(self.path("pics/a.png"), "lime")
        solid(self.path("pics/b.png"), "blue")
        self.make_shortcut("pics.lnk", "pics")
        self.open_named("pics.lnk")
        self.assertEqual(self.session.screen().pixel(5, 241), GREEN)
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4), ("mouseup", 3))
        self.assertEqual(self.session.screen().pixel(5, 241), BLUE)
