"""End-to-end: faults people met on the real window (lost settings, a window too small to
grab, a first picture that left no way on, a shortcut to a folder), checked by the window, its
pixels and the settings file."""

import subprocess
import unittest

from e2e_viewer import MAKE_SHORTCUT, SESSION, ViewerCase
from fault_cases import PictureFaults, SettingsFaults, WindowFaults


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class FaultCase(ViewerCase):
    def open_named(self, name):
        return self.open(self.path(name))

    def make_shortcut(self, link, target):
        subprocess.run([MAKE_SHORTCUT, self.path(link), self.path(target)], check=True)


class Settings(SettingsFaults, FaultCase):
    pass


class Window(WindowFaults, FaultCase):
    pass


class Pictures(PictureFaults, FaultCase):
    pass


if __name__ == "__main__":
    unittest.main()
