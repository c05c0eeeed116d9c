"""End-to-end: what a person meets in the first minutes on a real desktop: an error box answered
by the mouse, windows that stay reachable, the folder in name order, names relative to the
current folder, and a start without a display."""

import os
import subprocess
import threading
import time
import unittest

from e2e_viewer import (BINARY, BLUE, GREEN, MAKE_SHORTCUT, RED, SESSION, WHITE, YELLOW,
                        ViewerCase, solid)
from xharness import SCREEN_H, SCREEN_W, Viewer, XSession, copy_viewer, process_family
import e2e_viewer

MAGENTA = (255, 0, 255)
# Right button held: a wheel notch away from the user is the next picture, towards the previous.
NEXT, PREVIOUS = 4, 5


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


def ini(left, top, width, height):
    return f"[form]\r\nleft={left}\r\ntop={top}\r\nwidth={width}\r\nheight={height}\r\n"


class DesktopCase(ViewerCase):
    def other_windows(self, viewer, until=bool):
        """The top-level windows named Orvi of the viewer and the programs it started, other than
        the viewer's own (its error box), once until(them) holds: by default, once there is one.
        The last ones seen when it does not within the session's wait."""
        end = time.time() + SESSION.TIMEOUT
        while True:
            found = []
            for pid in process_family([viewer.proc.pid]):
                found += SESSION.xdotool("search", "--all", "--onlyvisible", "--pid", pid,
                                         "--name", "^Orvi$").split()
            others = [w for w in found if w != viewer.wid]
            if until(others) or time.time() >= end:
                viewer.settle(0.3)
                return others
            time.sleep(0.05)

    def box_button(self, box, which):
        """The centre of the box's OK or Cancel button: the two stand at its bottom right."""
        info = SESSION.run("xwininfo", "-id", box)
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        right = field("Absolute upper-left X") + field("Width")
        bottom = field("Absolute upper-left Y") + field("Height")
        return (right - (143 if which == "OK" else 53), bottom - 24)

    def steps(self, viewer, buttons, at=(60, 60)):
        """Right button held, one wheel notch per entry; the colour shown after each."""
        x, y = viewer.geometry()[0] + at[0], viewer.geometry()[1] + at[1]
        seen = []
        self.mouse(("mousemove", x, y), ("mousedown", 3))
        for button in buttons:
            self.mouse(("click", button))
            seen.append(SESSION.screen().pixel(x - at[0] + 5, y - at[1] + 5))
        self.mouse(("mouseup", 3))
        return seen


class ErrorBox(DesktopCase):
    def open_with_a_shortcut_that_breaks(self):
        os.mkdir(self.path("t"))
        solid(self.path("a.png"), "red")
        solid(self.path("t/c.png"), "lime")
        subprocess.run([MAKE_SHORTCUT, self.path("b.lnk"), self.path("t/c.png")], check=True)
        viewer = self.open(self.path("a.png"))
        # The catalogue holds the shortcut; now it stops being one.
        with open(self.path("b.lnk"), "wb") as f:
            f.write(b"no longer a shortcut")
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", NEXT), ("mouseup", 3))
        boxes = self.other_windows(viewer)
        self.assertEqual(len(boxes), 1, "the error box")
        return viewer, boxes[0]

    def test_ok_by_mouse_closes_the_box_and_the_viewer_goes_on(self):
        viewer, box = self.open_with_a_shortcut_that_breaks()
        self.mouse(("mousemove", *self.box_button(box, "OK")), ("click", 1))
        self.assertEqual(self.other_windows(viewer, until=lambda others: not others), [],
                         "the box closed")
        self.assertIsNone(viewer.proc.poll())
        # No button counts as held any more: a plain left drag moves the window.
        self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousemove", 330, 350),
                   ("mousemove", 350, 366), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (50, 266, 673, 240))
        self.assertEqual(self.close_by_chord(viewer, 350, 366), 0)

    def test_cancel_by_mouse_ends_the_program_with_status_1(self):
        viewer, box = self.open_with_a_shortcut_that_breaks()
        self.mouse(("mousemove", *self.box_button(box, "Cancel")), ("click", 1))
        self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 1)


    def test_without_its_box_program_the_failure_goes_to_stderr_and_the_viewer_goes_on(self):
        with open(self.path("bad.lnk"), "wb") as f:
            f.write(b"not a shortcut at all")
        copy_viewer(BINARY, self.path("orvi"))
        os.remove(self.path("orvi-error-box"))
        viewer = self.open(self.path("bad.lnk"))
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertEqual(self.other_windows(viewer, until=lambda others: not others), [])
        with open(self.path("stderr.log"), encoding="utf-8") as f:
            self.assertIn("orvi: IPFile.Load()に失敗！\n", f.read())
        self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)


class ReachableWindow(DesktopCase):
    def test_sizes_from_the_settings_are_seen_and_stay_within_the_screen(self):
        for stored, expected in [(ini(100, 200, 320, 0), (100, 200, 320, 240)),
                                 (ini(100, 200, -5, 50), (100, 200, 320, 50)),
                                 (ini(0, 0, 40000, 40000), (0, 0, SCREEN_W, SCREEN_H))]:
            viewer = self.open(ini=stored)
            self.assertEqual(viewer.geometry(), expected, stored)
            self.assertEqual(self.close_by_chord(viewer, expected[0], expected[1]), 0,
                             "the chord answers")

    def test_edge_dragged_past_the_opposite_edge_and_back(self):
        viewer = self.open(ini=ini(100, 200, 400, 300))
        self.mouse(("mousemove", 102, 300), ("mousedown", 1), ("mousemove", 300, 300),
                   ("mousemove", 700, 300))
        self.assertIn("IsViewable", SESSION.run("xwininfo", "-id", viewer.wid))
        # The right edge stays where it was; the left one stops 40 pixels short of it.
        self.assertEqual(viewer.geometry(), (460, 200, 40, 300))
        self.mouse(("mousemove", 400, 300), ("mousemove", 200, 300), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (200, 200, 300, 300))
        self.mouse(("mousemove", 400, 498), ("mousedown", 1), ("mousemove", 400, 300),
                   ("mousemove", 400, 100), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (200, 200, 300, 40))
        self.assertEqual(self.close_by_chord(viewer, 300, 220), 0)
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertIn(b"width=300\r\nheight=40\r\n", f.read())

    def test_normal_view_returns_to_its_bounds_after_the_maximized_window_moved(self):
        solid(self.path("g.png"), "lime")
        viewer = self.open(self.path("g.png"), ini=ini(100, 200, 400, 300))
        self.mouse(("mousemove", 300, 300), ("click", "--repeat", 2, "--delay", 60, 1))
        self.assertEqual(viewer.geometry(), (0, 0, SCREEN_W, SCREEN_H))
        self.mouse(("mousedown", 1), ("mousemove", 350, 340), ("mousemove", 400, 380),
                   ("mouseup", 1))
        self.mouse(("click", "--repeat", 2, "--delay", 60, 1))
        self.assertEqual(viewer.geometry(), (100, 200, 400, 300))
        self.assertEqual(self.close_by_chord(viewer, 300, 300), 0)
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(), ini(100, 200, 400, 300).encode() + b"color=16711680\r\n")

    def test_place_outside_every_screen_comes_onto_it_a_partly_visible_one_stays(self):
        for (left, top), expected in [((5000, 5000), (800, 420)), ((-400, 100), (800, 420)),
                                      ((-100, -50), (-100, -50)), ((1800, 1000), (1800, 1000))]:
            viewer = self.open(ini=ini(left, top, 320, 240))
            self.assertEqual(viewer.geometry(), (*expected, 320, 240), (left, top))
            inside = (max(expected[0], 0) + 5, max(expected[1], 0) + 5)
            self.assertEqual(self.close_by_chord(viewer, *inside), 0)
            with open(self.path("orvi.ini"), "rb") as f:
                self.assertEqual(f.read(), ini(*expected, 320, 240).encode() +
                                 b"color=16711680\r\n", (left, top))


def session_buses_of(display):
    """The session bus programs running for the X display: those a program without a session bus
    starts for it, and leaves running after it ends."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = os.path.basename(f.read().split(b"\0")[0])
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if program in (b"dbus-daemon", b"dbus-launch") and \
                f"DISPLAY={display}".encode() in environment:
            found.append(pid)
    return found


class SessionBus(DesktopCase):
    def test_a_desktop_without_a_session_bus_is_left_without_one(self):
        # A display of its own, on which nothing has started a bus before.
        session = XSession()
        session.start()
        try:
            session.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            solid(self.path("a.png"), "red")
            copy_viewer(BINARY, self.path("orvi"))
            with open(self.path("orvi.ini"), "w", newline="") as f:
                f.write(ini(0, 0, 200, 100))
            viewer = Viewer(session, self.path("orvi"), self.path("a.png"),
                            log=self.path("stderr.log"))
            self.viewers.append(viewer)
            # Clicked, the window has the focus, which the toolkit would tell a screen reader of.
            session.xdotool("mousemove", 50, 50, "click", 1)
            viewer.settle()
            self.assertEqual(session.screen().pixel(50, 50), RED)
            self.assertEqual(session_buses_of(session.display), [])
            viewer.close()
        finally:
            session.stop()


class Catalogue(DesktopCase):
    COLOURS = {"Big.png": ("red", RED), "img1.png": ("lime", GREEN),
               "IMG2.png": ("blue", BLUE), "img10.png": ("yellow", YELLOW),
               "sunset.png": ("magenta", MAGENTA)}
    IN_ORDER = [RED, GREEN, BLUE, YELLOW, MAGENTA]

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("pics"))
        for name, (colour, _) in self.COLOURS.items():
            solid(self.path("pics/" + name), colour, 64, 48)

    def test_steps_in_name_order_both_ways_with_wrap(self):
        viewer = self.open(self.path("pics/img1.png"))
        self.assertEqual(self.steps(viewer, [NEXT] * 5), self.IN_ORDER[2:] + self.IN_ORDER[:2])
        self.assertEqual(self.steps(viewer, [PREVIOUS] * 5),
                         [RED, MAGENTA, YELLOW, BLUE, GREEN])

    def test_name_relative_to_the_current_folder_has_its_folders_catalogue(self):
        copy_viewer(BINARY, self.path("orvi"))
        for name in ("img1.png", "./img1.png", "../pics/img1.png", ".//img1.png"):
            with open(self.path("orvi.ini"), "w", newline="") as f:
                f.write(ini(0, 236, 673, 240))
            viewer = Viewer(SESSION, self.path("orvi"), name, cwd=self.path("pics"),
                            log=self.path("stderr.log"))
            self.viewers.append(viewer)
            self.assertEqual(self.steps(viewer, [NEXT] * 5),
                             self.IN_ORDER[2:] + self.IN_ORDER[:2], name)
            viewer.close()


class LivingFolder(DesktopCase):
    """The folder changes while a picture of it is shown."""

    def test_a_picture_saved_since_is_reached_and_one_deleted_is_skipped(self):
        os.mkdir(self.path("pics"))
        for name, colour in (("a.png", "red"), ("c.png", "blue"), ("d.png", "yellow")):
            solid(self.path("pics/" + name), colour, 64, 48)
        viewer = self.open(self.path("pics/a.png"))
        # Saved as a download or an import saves: made elsewhere, then moved in whole.
        solid(self.path("b.png"), "lime", 64, 48)
        os.rename(self.path("b.png"), self.path("pics/b.png"))
        os.remove(self.path("pics/c.png"))
        # The changes are read once they have settled (a quarter of a second), then the viewer
        # reads its new neighbours ahead and goes quiet.
        self.settle(1.0)
        self.assertEqual(self.steps(viewer, [NEXT] * 3), [GREEN, YELLOW, RED])

    def test_a_picture_saved_into_a_folder_that_never_stops_changing_is_reached(self):
        os.mkdir(self.path("pics"))
        for name, colour in (("a.png", "red"), ("c.png", "blue")):
            solid(self.path("pics/" + name), colour, 64, 48)
        viewer = self.open(self.path("pics/a.png"))
        # A program beside the viewer renames a log of its own in the folder ten times a second.
        stop = threading.Event()

        def write():
            names = [self.path("pics/log.1"), self.path("pics/log.2")]
            with open(names[0], "w") as f:
                f.write("busy")
            while not stop.wait(0.1):
                os.rename(names[0], names[1])
                names.reverse()
        writer = threading.Thread(target=write)
        writer.start()
        try:
            solid(self.path("b.png"), "lime", 64, 48)
            os.rename(self.path("b.png"), self.path("pics/b.png"))
            # Stepping round the folder: once it is read again, the round passes the new picture.
            x, y = viewer.geometry()[0] + 60, viewer.geometry()[1] + 60
            self.mouse(("mousemove", x, y), ("mousedown", 3))
            seen, end = [], time.monotonic() + 30
            while GREEN not in seen and time.monotonic() < end:
                self.mouse(("click", NEXT))
                seen.append(SESSION.screen().pixel(x - 55, y - 55))
            self.mouse(("mouseup", 3))
        finally:
            stop.set()
            writer.join()
        self.assertIn(GREEN, seen, "the saved picture is reached while the folder goes on changing")

    def test_a_deleted_picture_left_by_the_wheel_is_gone_from_the_round(self):
        os.mkdir(self.path("pics"))
        for name, colour in (("a.png", "red"), ("b.png", "lime"), ("c.png", "blue")):
            solid(self.path("pics/" + name), colour, 64, 48)
        viewer = self.open(self.path("pics/b.png"))
        os.remove(self.path("pics/b.png"))
        self.assertEqual(self.steps(viewer, [NEXT, PREVIOUS, PREVIOUS]), [BLUE, RED, BLUE])


@unittest.skipUnless(os.geteuid() == 0, "needs root to run the viewer as another user")
class InstalledCopy(DesktopCase):
    """A copy in a folder its user cannot write, as /usr/bin: the settings go to the user's
    configuration folder."""

    def test_settings_are_kept_under_the_users_configuration_folder(self):
        os.chmod(self.folder, 0o755)
        os.mkdir(self.path("bin"))
        binary = self.path("bin/orvi")
        copy_viewer(BINARY, binary)
        home = self.path("home")
        os.mkdir(home)
        os.chown(home, 65534, 65534)
        env_args = [f"HOME={home}", f"XDG_CONFIG_HOME={home}/cfg"]
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                   *env_args, binary]
        stored = os.path.join(home, "cfg/orvi/orvi.ini")
        first = Viewer(SESSION, command[0], *command[1:], log=self.path("stderr.log"))
        self.viewers.append(first)
        self.assertEqual(first.geometry(), (800, 420, 320, 240))
        self.assertEqual(self.close_by_chord(first, 960, 540), 0)
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), ini(800, 420, 320, 240).encode() + b"color=16711680\r\n")
        self.assertEqual(os.stat(os.path.dirname(stored)).st_mode & 0o777, 0o700)
        self.assertFalse(os.path.exists(self.path("bin/orvi.ini")))
        with open(stored, "w", newline="") as f:
            f.write(ini(100, 50, 400, 300))
        again = Viewer(SESSION, command[0], *command[1:], log=self.path("stderr.log"))
        self.viewers.append(again)
        self.assertEqual(again.geometry(), (100, 50, 400, 300))


class ToolkitPlatform(DesktopCase):
    def test_the_window_is_on_x11_whatever_the_toolkit_is_told_to_use(self):
        solid(self.path("g.png"), "lime")
        for platform in ("wayland", "offscreen", "xcb"):
            with self.subTest(platform=platform):
                viewer = self.open(self.path("g.png"), ini=ini(100, 200, 320, 240),
                                   env={"QT_QPA_PLATFORM": platform})
                self.assertEqual(SESSION.screen().pixel(105, 205), GREEN)
                self.assertEqual(self.close_by_chord(viewer, 300, 300), 0)


class NoDisplay(unittest.TestCase):
    def test_one_line_that_names_the_display_and_status_1(self):
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        for extra, named in (({}, "DISPLAY is not set"),
                             ({"WAYLAND_DISPLAY": "wayland-0"}, "DISPLAY is not set"),
                             ({"DISPLAY": ":4711"}, 'cannot open the X display ":4711"'),
                             ({"QT_QPA_PLATFORM": "wayland"}, "DISPLAY is not set"),
                             ({"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-0"},
                              "DISPLAY is not set"),
                             ({"QT_QPA_PLATFORM": "wayland", "DISPLAY": ":4711"},
                              'cannot open the X display ":4711"')):
            with self.subTest(extra=extra):
                run = subprocess.run([BINARY], env=dict(base, **extra), capture_output=True,
                                     timeout=30)
                self.assertEqual(run.returncode, 1, run.stderr)
                lines = run.stderr.decode().strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("needs an X11 display", lines[0])
                self.assertIn(named, lines[0])


if __name__ == "__main__":
    unittest.main()
