"""End-to-end, Windows build under wine: moving pictures play, each frame for its own time, in
order and again as the file says, the cases the Linux window runs too."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from animation_cases import AnimationChecks  # noqa: E402
from e2e_bounded import SLOWER, XConnection  # noqa: E402
from e2e_win32 import SESSION, WineCase  # noqa: E402


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class Animation(AnimationChecks, WineCase):
    def setUp(self):
        super().setUp()
        self.x = XConnection(SESSION.display)
        self.addCleanup(self.x.close)

    def pixel(self, x, y):
        return self.x.pixel(x, y)

    def show(self, name):
        viewer = self.open(name)
        for _ in range(int(3000 * SLOWER)):
            if self.colour_at(50, 50):
                break
            self.settle(0.01)
        return viewer

    def finish(self, viewer):
        viewer.close()
        self.assertIsNotNone(viewer.proc.poll(), "the viewer ended")


if __name__ == "__main__":
    unittest.main()
