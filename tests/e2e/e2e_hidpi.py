"""End-to-end: the viewer on a 3840 x 2160 screen whose desktop asks for larger text through
Xft.dpi. Its pixels stay the screen's pixels at every scale; only the text grows."""

import os
import subprocess
import time
import unittest

from e2e_viewer import ViewerCase, quadrants
from xharness import Viewer, XSession, copy_viewer, make_picture

BINARY = os.environ.get("ORVI_BINARY", "orvi")
WIDTH, HEIGHT = 3840, 2160
SESSION = XSession(WIDTH, HEIGHT)

RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
WHITE, GREY = (255, 255, 255), (128, 128, 128)
# Scale 1, 1.5 and 2.
DPIS = (96, 144, 192)


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


def ini(left, top, width, height, colour=0xFFFFFF):
    return (f"[form]\r\nleft={left}\r\ntop={top}\r\nwidth={width}\r\nheight={height}\r\n"
            f"color={colour}\r\n")


def pixel_of(x, y):
    """A colour of its own for every pixel of a small picture, never white, with neighbours
    always far apart: a pixel drawn twice or blended with the next one shows."""
    return ((x * 4) % 256, (y * 5) % 256, 255 * ((x + y) % 2))


def write_distinct_pixels(path, width, height):
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(c for y in range(height) for x in range(width) for c in pixel_of(x, y)))
    make_picture(path, [ppm])
    os.remove(ppm)


class HiDpiCase(ViewerCase):
    session = SESSION

    def open(self, dpi, *args, settings, env=None):
        """Starts a copy of the viewer in the test's folder on a desktop of the given DPI; one
        left open by a failed check before is closed first, so it hides nothing."""
        for v in self.viewers:
            v.close()
        SESSION.set_resources(f"Xft.dpi:\t{dpi}\n")
        binary = self.path("orvi")
        if not os.path.exists(binary):
            copy_viewer(BINARY, binary)
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(settings)
        viewer = Viewer(SESSION, binary, *args, log=self.path("stderr.log"), env=env)
        self.viewers.append(viewer)
        return viewer


class ScreenPixels(HiDpiCase):
    def test_actual_size_shows_one_picture_pixel_per_screen_pixel(self):
        w, h = 64, 48
        write_distinct_pixels(self.path("p.png"), w, h)
        for dpi in DPIS:
            with self.subTest(dpi=dpi):
                viewer = self.open(dpi, self.path("p.png"), settings=ini(100, 50, 800, 500))
                shot = SESSION.screen()
                wrong = [(x, y) for y in range(h) for x in range(w)
                         if shot.pixel(100 + x, 50 + y) != pixel_of(x, y)]
                self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")
                self.assertEqual(shot.colours(100 + w, 50, 100 + 2 * w, 50 + 2 * h), {WHITE})
                self.assertEqual(shot.colours(100, 50 + h, 100 + w, 50 + 2 * h), {WHITE})
                viewer.close()

    def test_settings_bounds_are_screen_pixels_both_ways(self):
        for dpi in DPIS[1:]:
            with self.subTest(dpi=dpi):
                viewer = self.open(dpi, settings=ini(100, 50, 800, 500))
                self.assertEqual(viewer.geometry(), (100, 50, 800, 500))
                self.assertEqual(SESSION.screen().colours(100, 50, 900, 550), {WHITE})
                self.assertEqual(self.close_by_chord(viewer, 500, 300), 0)
                with open(self.path("orvi.ini"), newline="") as f:
                    self.assertEqual(f.read(), ini(100, 50, 800, 500))

    def test_fitted_view_fills_the_maximized_window(self):
        quadrants(self.path("q.png"))
        for dpi in DPIS[1:]:
            with self.subTest(dpi=dpi):
                viewer = self.open(dpi, self.path("q.png"), settings=ini(100, 50, 800, 500))
                self.mouse(("mousemove", 500, 300), ("click", "--repeat", 2, "--delay", 60, 1))
                self.assertEqual(viewer.geometry(), (0, 0, WIDTH, HEIGHT))
                self.mouse(("click", "--repeat", 2, "--delay", 60, 2))
                shot = SESSION.screen()
                # 200 x 100 fitted into 3840 x 2160 is 3840 x 1920 at top 120; the smoothing
                # blends the quadrants for some twenty pixels where they meet.
                for (x, y), colour in {(0, 119): WHITE, (0, 120): RED, (1880, 120): RED,
                                       (1960, 120): GREEN, (3839, 120): GREEN,
                                       (0, 1040): RED, (0, 1120): BLUE, (3839, 2039): YELLOW,
                                       (3839, 2040): WHITE}.items():
                    self.assertEqual(shot.pixel(x, y), colour, (x, y))
                viewer.close()

    def test_wheel_scrolls_120_screen_pixels_a_notch(self):
        make_picture(self.path("tall.png"), ["-size", "600x1000", "xc:red", "-size", "600x1000",
                                             "xc:blue", "-append"])
        for dpi in DPIS[1:]:
            with self.subTest(dpi=dpi):
                viewer = self.open(dpi, self.path("tall.png"), settings=ini(100, 50, 800, 500))
                self.mouse(("mousemove", 500, 300), ("click", "--repeat", 8, "--delay", 30, 5))
                shot = SESSION.screen()
                self.assertEqual(shot.pixel(105, 50 + 39), RED)
                self.assertEqual(shot.pixel(105, 50 + 40), BLUE)
                viewer.close()

    def test_edge_bands_are_five_screen_pixels_wide(self):
        # Pressed 4 pixels in from the left edge, a drag takes the edge to the pointer; 5 pixels
        # in, it moves the window.
        for dpi in DPIS[1:]:
            for inside, expected in [(4, (154, 50, 746, 500)), (5, (150, 50, 800, 500))]:
                with self.subTest(dpi=dpi, inside=inside):
                    viewer = self.open(dpi, settings=ini(100, 50, 800, 500))
                    x = 100 + inside
                    self.mouse(("mousemove", x, 300), ("mousedown", 1),
                               ("mousemove", x + 20, 300), ("mousemove", x + 50, 300),
                               ("mouseup", 1))
                    self.assertEqual(viewer.geometry(), expected)
                    viewer.close()


# What a user or a desktop may set to scale every Qt program.
QT_SCALING = [{"QT_SCALE_FACTOR": "2"}, {"QT_SCALE_FACTOR": "1.5"},
              {"QT_SCREEN_SCALE_FACTORS": "2"}, {"QT_SCREEN_SCALE_FACTORS": "screen=1.5;"},
              {"QT_ENABLE_HIGHDPI_SCALING": "1"}, {"QT_USE_PHYSICAL_DPI": "1"}]


class UsersQtScaling(HiDpiCase):
    def test_pixels_stay_the_screens_whatever_qt_is_told(self):
        w, h = 64, 48
        write_distinct_pixels(self.path("p.png"), w, h)
        for env in QT_SCALING:
            with self.subTest(**env):
                viewer = self.open(144, self.path("p.png"), settings=ini(100, 50, 800, 500),
                                   env=env)
                self.assertEqual(viewer.geometry(), (100, 50, 800, 500))
                shot = SESSION.screen()
                wrong = [(x, y) for y in range(h) for x in range(w)
                         if shot.pixel(100 + x, 50 + y) != pixel_of(x, y)]
                self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ")
                self.assertEqual(self.close_by_chord(viewer, 500, 300), 0)
                with open(self.path("orvi.ini"), newline="") as f:
                    self.assertEqual(f.read(), ini(100, 50, 800, 500))


class Text(HiDpiCase):
    def text_height(self, dpi, env=None):
        """From the top of the information lines' first row of light text to the bottom of their
        last, on a wide grey window that wraps none of them. Small text is smoothed into few
        pixels of pure white: any nearly white pixel counts."""
        make_picture(self.path("g.png"), ["-size", "50x50", "xc:gray50"])
        viewer = self.open(dpi, self.path("g.png"), settings=ini(0, 0, 3800, 1200, 0x808080),
                           env=env)
        self.mouse(("mousemove", 1000, 600), ("mousedown", 1), ("mousedown", 3),
                   ("mouseup", 3), ("mouseup", 1))
        shot = SESSION.screen()
        rows = [y for y in range(0, 1200)
                if any(min(c) >= 200 for c in shot.colours(0, y, 1900, y + 1))]
        viewer.close()
        self.assertTrue(rows, "light text")
        return rows[-1] - rows[0] + 1

    def test_text_grows_with_the_desktops_dpi(self):
        base = self.text_height(96)
        for dpi in DPIS[1:]:
            with self.subTest(dpi=dpi):
                self.assertAlmostEqual(self.text_height(dpi) / base, dpi / 96, delta=0.15)

    def test_text_grows_with_the_users_qt_scale_factor(self):
        base = self.text_height(96)
        for dpi, factor in [(96, 2), (144, 1.5)]:
            with self.subTest(dpi=dpi, factor=factor):
                grown = self.text_height(dpi, env={"QT_SCALE_FACTOR": str(factor)})
                self.assertAlmostEqual(grown / base, dpi / 96 * factor, delta=0.15)


if __name__ == "__main__":
    unittest.main()
