"""End-to-end, Windows build under wine: faults people met (lost settings, a window too small to
grab, a first picture that left no way on), the cases the Linux window runs too."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_win32 import SESSION, WineCase  # noqa: E402
from fault_cases import PictureFaults, SettingsFaults, WindowFaults  # noqa: E402


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class FaultCase(WineCase):
    def open_named(self, name):
        return self.open(name)


class Settings(SettingsFaults, FaultCase):
    pass


class Window(WindowFaults, FaultCase):
    pass


class Pictures(PictureFaults, FaultCase):
    pass


if __name__ == "__main__":
    unittest.main()
