"""End-to-end, Windows build under wine: faults people met (lost settings, a window too small to
grab, a first picture that left no way on, a shortcut to a folder), the cases the Linux window
runs too."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_win32 import MAKE_SHORTCUT, SESSION, WineCase  # noqa: E402
from wineharness import windows_path  # noqa: E402
from fault_cases import PictureFaults, SettingsFaults, WindowFaults  # noqa: E402


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class FaultCase(WineCase):
    def open_named(self, name):
        return self.open(name)

    def make_shortcut(self, link, target):
        subprocess.run([MAKE_SHORTCUT, self.path(link), windows_path(self.path(target))],
                       check=True)


class Settings(SettingsFaults, FaultCase):
    pass


class Window(WindowFaults, FaultCase):
    pass


class Pictures(PictureFaults, FaultCase):
    pass


if __name__ == "__main__":
    unittest.main()
