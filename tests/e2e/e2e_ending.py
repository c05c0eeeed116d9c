"""End-to-end: however the desktop ends the viewer, its place and size are written as a close
writes them: kill's SIGTERM, the SIGHUP of a terminal closed, Ctrl+C's SIGINT, and the end of
the X display it is shown on (the session's end, or a server that was killed)."""

import contextlib
import signal
import subprocess
import unittest

from e2e_desktop import DesktopCase, ini
from e2e_viewer import BINARY, DRAG_SOURCE, SESSION
from xharness import Viewer, XSession, copy_viewer
import e2e_viewer

# What the window shows when it was neither moved nor resized, and where a drag of its body
# by (200, 50) takes it.
STORED = (100, 200, 320, 240)
MOVED = (300, 250, 320, 240)


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


@contextlib.contextmanager
def default_action(number):
    """A signal the test process ignores (under nohup, say) would stay ignored in the viewer it
    starts: the viewer is to meet it as a desktop sends it."""
    before = signal.signal(number, signal.SIG_DFL) if \
        signal.getsignal(number) == signal.SIG_IGN else None
    try:
        yield
    finally:
        if before is not None:
            signal.signal(number, before)


class Ending(DesktopCase):
    def start(self, session, *command):
        """The viewer, started by command in front of its own name if one is given."""
        copy_viewer(BINARY, self.path("orvi"))
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(ini(*STORED))
        viewer = Viewer(session, *command, self.path("orvi"), log=self.path("stderr.log"))
        self.viewers.append(viewer)
        return viewer

    def move(self, session, viewer):
        for step in (("mousemove", 200, 300), ("mousedown", 1), ("mousemove", 300, 320),
                     ("mousemove", 400, 350), ("mouseup", 1)):
            session.xdotool(*step)
        viewer.settle()
        self.assertEqual(viewer.geometry(), MOVED)

    def assert_written(self, place):
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(), ini(*place).encode() + b"color=16711680\r\n")

    def test_a_signal_to_end_writes_the_settings_and_ends_with_status_0(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=number.name), default_action(number):
                viewer = self.start(SESSION)
                self.move(SESSION, viewer)
                viewer.proc.send_signal(number)
                self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 0)
                self.assert_written(MOVED)

    def test_a_signal_while_an_error_box_is_up_ends_as_a_close_does(self):
        viewer = self.start(SESSION)
        self.move(SESSION, viewer)
        with open(self.path("broken.lnk"), "w") as f:
            f.write("not a shortcut")
        # The drop is answered once the box is, so the drag source waits beside the case.
        drop = subprocess.Popen([DRAG_SOURCE, self.path("broken.lnk"), "400", "350"],
                                env=SESSION.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(drop.wait)
        self.assertEqual(len(self.other_windows(viewer)), 1, "the error box")
        viewer.proc.send_signal(signal.SIGTERM)
        self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 0)
        self.assert_written(MOVED)

    def test_a_hang_up_ignored_at_start_stays_ignored(self):
        # As nohup starts it: the viewer outlives the terminal it was started from.
        viewer = self.start(SESSION, "sh", "-c", "trap '' HUP; exec \"$0\"")
        viewer.proc.send_signal(signal.SIGHUP)
        viewer.settle()
        self.assertIsNone(viewer.proc.poll())
        self.move(SESSION, viewer)
        self.assertEqual(self.close_by_chord(viewer, 400, 350), 0)
        self.assert_written(MOVED)

    def test_the_end_of_the_display_writes_the_settings_and_ends_with_status_0(self):
        session = XSession()
        session.start()
        self.addCleanup(session.stop)
        viewer = self.start(session)
        self.move(session, viewer)
        session.xvfb.terminate()
        self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 0)
        self.assert_written(MOVED)


if __name__ == "__main__":
    unittest.main()
