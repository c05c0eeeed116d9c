"""End-to-end: faults people met on the real window (lost settings, a window too small to grab, a
first picture that left no way on, a shortcut to a folder), checked by the window, its pixels and the settings file."""

import os
import subprocess
import unittest

from e2e_viewer import MAKE_SHORTCUT, SESSION, ViewerCase
from fault_cases import BLUE, GREEN, PictureFaults, SettingsFaults, WindowFaults
from xharness import solid


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class FaultCase(ViewerCase):
    def open_named(self, name):
        return self.open(self.path(name))


class Settings(SettingsFaults, FaultCase):
    pass


class Window(WindowFaults, FaultCase):
    pass


class Pictures(PictureFaults, FaultCase):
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
