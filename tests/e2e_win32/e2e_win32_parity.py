"""End-to-end parity: the Linux build and the Windows build (under wine) open the same files with
the same settings, each on a display of its own, and their windows show the same pixels, every
channel within 2 levels over the whole window: pictures with embedded colour profiles, converted
to sRGB by the same library on both; a JPEG cut short; a large one scrolled by the wheel and
panned by a right-drag.

ORVI_LINUX_EXE names the Linux viewer (build/test/src/orvi); without it the case is skipped."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from typing import Callable

from wineharness import EXE, WineSession, WineViewer, windows_path
from xharness import Viewer, XSession, copy_viewer, remove_folder, temp_folder
from profiled_pictures import (band_centres, profiled_jpeg, profiled_picture, profiled_png,
                               to_srgb, write_profile)

LINUX_EXE = os.environ.get("ORVI_LINUX_EXE")
LINUX = XSession()
WINDOWS = WineSession()

LEFT, TOP, WIDTH, HEIGHT = 40, 30, 800, 600
# A background of colour of its own: neither the grey of a JPEG's missing part nor a picture's.
BACKGROUND = (64, 128, 128)
INI = (f"[form]\r\nleft={LEFT}\r\ntop={TOP}\r\nwidth={WIDTH}\r\nheight={HEIGHT}\r\n"
       "color=8421440\r\n")
INSIDE = (LEFT + WIDTH // 2, TOP + HEIGHT // 2)
# Each channel of each pixel: JPEG's and colour conversion's rounding may differ between
# builds of the same libraries by a level, never by more.
SAME = 2
# What a window may differ from the colours worked out without the viewer (from the profile's
# definition, or by ImageMagick): JPEG's rounding and Little CMS's fixed-point arithmetic.
CONVERTED = 3
# Only a hang makes a window wait this long for what the other one already shows.
WAIT = 60

BAND_SIZE = (480, 320)
ADOBE_COLOURS = [(200, 100, 50), (30, 160, 90), (40, 60, 220), (128, 128, 128), (0, 255, 0)]
P3_COLOURS = [(255, 0, 0), (200, 100, 50), (60, 140, 200), (10, 20, 30), (250, 240, 120)]
PROPHOTO_COLOURS = [(200, 100, 50), (60, 140, 200), (90, 200, 40), (240, 230, 220)]
CUT_SIZE = (700, 500)
# Right-drag from the right of the window to its left, the picture following the pointer.
PAN = (("mousemove", LEFT + 700, TOP + 300), ("mousedown", 3),
       ("mousemove", LEFT + 400, TOP + 300), ("mousemove", LEFT + 100, TOP + 300),
       ("mouseup", 3))
WHEEL_DOWN = ("click", 5)
# Five notches of 120 pixels down, the pan's 600 to the right.
SCROLLED = (600, 600)


def setUpModule():
    if not LINUX_EXE:
        raise unittest.SkipTest("ORVI_LINUX_EXE is not set: no Linux viewer to compare with")
    LINUX.start()
    WINDOWS.start()


def tearDownModule():
    WINDOWS.stop()
    LINUX.stop()


def plasma(size, seed):
    """convert arguments for a picture of many colours, the same for the same seed."""
    return ["-seed", str(seed), "-size", "x".join(map(str, size)), "plasma:fractal"]


def cut_short(path, profile_name):
    """A baseline JPEG of many colours, cut to 40% of its bytes: its top part is whole."""
    profiled_picture(path, profile_name, plasma(CUT_SIZE, 3) + ["-quality", "90"])
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) * 40 // 100)


def large(path, profile_name):
    """6000 x 4000: a smooth landscape of colours under a fine checkerboard, so a scroll offset
    wrong by any amount shows."""
    profiled_picture(path, profile_name, plasma((600, 400), 5) + [
        "-resize", "6000x4000!", "(", "-size", "6000x4000", "pattern:checkerboard", ")",
        "-compose", "blend", "-define", "compose:args=25", "-composite", "-quality", "90"])


@dataclass
class Case:
    name: str
    file_name: str
    make: Callable[[str], None]
    # What the windows are to show besides the same pixels: check(test, picture, views), views
    # the rows of window_rows by build.
    check: Callable = lambda test, picture, views: None
    # xdotool steps done on both displays once both windows show the picture.
    steps: tuple = ()


def bands_case(name, file_name, writer, profile_name, colours):
    """Bands of colours of the profile's space, each to show as the space's definition converts
    it to sRGB."""
    converted = {xy: to_srgb(profile_name, c)
                 for xy, c in zip(band_centres(BAND_SIZE, colours), colours)}

    def check(test, picture, views):
        for build, rows in views.items():
            for (x, y), colour in converted.items():
                test.assertTrue(near(pixel(rows, x, y), colour, CONVERTED),
                                f"{build} at {(x, y)}: {pixel(rows, x, y)}, converted {colour}")

    return Case(name, file_name, lambda path: writer(path, profile_name, BAND_SIZE, colours),
                check)


def check_cut_short(test, picture, views):
    width, height = CUT_SIZE
    for build, rows in views.items():
        top = {pixel(rows, x, y) for x in range(0, width, 7) for y in range(0, height // 4, 7)}
        missing = {pixel(rows, x, y) for x in range(width) for y in range(height - 20, height)}
        test.assertGreater(len(top), 100, f"{build}: the top part is the picture")
        test.assertEqual(len(missing), 1, f"{build}: the part not in the file is of one colour")
        grey = missing.pop()
        test.assertTrue(near(grey, (grey[0],) * 3, 1) and grey != BACKGROUND,
                        f"{build}: the missing part is grey, not the background: {grey}")
        test.assertEqual(pixel(rows, width + 10, 10), BACKGROUND, build)


def check_scrolled(test, picture, views):
    """The window shows the picture from SCROLLED on, as ImageMagick converts it to sRGB."""
    with tempfile.TemporaryDirectory() as folder:
        srgb = os.path.join(folder, "srgb.icc")
        write_profile(srgb, "srgb")
        raw = subprocess.run(["convert", picture, "-profile", srgb, "-crop",
                              f"{WIDTH}x{HEIGHT}+{SCROLLED[0]}+{SCROLLED[1]}", "+repage",
                              "-depth", "8", "rgb:-"],
                             capture_output=True, check=True, timeout=300).stdout
    converted = [raw[y * WIDTH * 3:(y + 1) * WIDTH * 3] for y in range(HEIGHT)]
    for build, rows in views.items():
        most, where = largest_difference(converted, rows)
        test.assertLessEqual(most, CONVERTED, f"{build} at {where}: scrolled to {SCROLLED}?")


CASES = [
    bands_case("adobe_rgb_jpeg", "adobe-rgb.jpg", profiled_jpeg, "adobe-rgb", ADOBE_COLOURS),
    bands_case("display_p3_png", "display-p3.png", profiled_png, "display-p3", P3_COLOURS),
    bands_case("prophoto_rgb_jpeg", "prophoto-rgb.jpg", profiled_jpeg, "prophoto-rgb",
               PROPHOTO_COLOURS),
    Case("jpeg_cut_short", "cut-short.jpg", lambda path: cut_short(path, "adobe-rgb"),
         check_cut_short),
    Case("large_jpeg_scrolled_and_panned", "large.jpg", lambda path: large(path, "display-p3"),
         check_scrolled, steps=(("mousemove", *INSIDE),) + (WHEEL_DOWN,) * 5 + PAN),
]


def window_rows(shot):
    """The window's pixels from a screenshot: a row of bytes, r, g, b, for each line."""
    start = TOP * shot.width + LEFT
    return [shot.raw[(start + y * shot.width) * 3:(start + y * shot.width + WIDTH) * 3]
            for y in range(HEIGHT)]


def largest_difference(rows, others):
    """The largest difference of a channel between the two windows, and where it is."""
    found = (0, None)
    for y, (row, other) in enumerate(zip(rows, others)):
        if row != other:
            most, i = max((abs(a - b), i) for i, (a, b) in enumerate(zip(row, other)))
            if most > found[0]:
                found = (most, (i // 3, y))
    return found


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def near(colour, other, slack):
    return all(abs(a - b) <= slack for a, b in zip(colour, other))


class Parity(unittest.TestCase):
    """One case of CASES a test, named test_ and its name."""

    def setUp(self):
        self.folder = temp_folder()
        self.viewers = []

    def tearDown(self):
        for viewer in self.viewers:
            viewer.close()
        remove_folder(self.folder)

    def start(self, picture):
        """Both viewers, each copied to a folder of its own with the same settings beside it."""
        for build, binary in (("linux", LINUX_EXE), ("windows", EXE)):
            folder = os.path.join(self.folder, build)
            os.mkdir(folder)
            with open(os.path.join(folder, "orvi.ini"), "w", newline="") as f:
                f.write(INI)
            copy = os.path.join(folder, os.path.basename(binary))
            copy_viewer(binary, copy)
            self.viewers.append(Viewer(LINUX, copy, picture) if build == "linux" else
                                WineViewer(WINDOWS, "wine", copy, windows_path(picture)))
        return self.viewers

    def linux_view(self, viewer):
        self.assertTrue(LINUX.wait_until_quiet([viewer.proc.pid], cap=WAIT),
                        "the Linux viewer still at work after a minute")
        return window_rows(LINUX.screen())

    def windows_view(self, expected):
        """The Windows viewer's window once it shows what expected holds, within SAME, or as it
        is after WAIT seconds."""
        deadline = time.monotonic() + WAIT
        while True:
            rows = window_rows(WINDOWS.screen())
            if largest_difference(expected, rows)[0] <= SAME or time.monotonic() >= deadline:
                return rows
            time.sleep(0.2)

    def views(self, case, linux, what):
        """Both windows' pixels, once the Windows one shows what the Linux one does or the wait
        is over, and where they differ most: (linux rows, windows rows, difference, (x, y))."""
        linux_rows = self.linux_view(linux)
        windows_rows = self.windows_view(linux_rows)
        most, where = largest_difference(linux_rows, windows_rows)
        print(f"\n  {case.file_name}, {what}: largest channel difference {most}", end="",
              file=sys.stderr)
        for session in (LINUX, WINDOWS):
            self.assertEqual(
                len(session.xdotool("search", "--onlyvisible", "--name", "^Orvi$").split()), 1,
                "the viewer's window and no error box")
        return linux_rows, windows_rows, most, where

    def assert_same(self, linux_rows, windows_rows, most, where):
        self.assertLessEqual(most, SAME, where and f"at {where} Linux shows "
                                                   f"{pixel(linux_rows, *where)}, Windows "
                                                   f"{pixel(windows_rows, *where)}")

    def steps(self, steps):
        for session in (LINUX, WINDOWS):
            for step in steps:
                session.xdotool(*step)
                time.sleep(0.08)

    def check(self, case):
        picture = os.path.join(self.folder, "pictures", case.file_name)
        os.mkdir(os.path.dirname(picture))
        case.make(picture)
        linux, windows = self.start(picture)
        for viewer in (linux, windows):
            self.assertEqual(viewer.geometry(), (LEFT, TOP, WIDTH, HEIGHT))
        if case.steps:
            self.assert_same(*self.views(case, linux, "opened"))
            self.steps(case.steps)
        linux_rows, windows_rows, most, where = self.views(case, linux, "shown")
        case.check(self, picture, {"Linux": linux_rows, "Windows": windows_rows})
        self.assert_same(linux_rows, windows_rows, most, where)


for _case in CASES:
    setattr(Parity, "test_" + _case.name, lambda self, case=_case: self.check(case))


if __name__ == "__main__":
    unittest.main()
