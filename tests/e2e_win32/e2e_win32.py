"""End-to-end: the Windows build under wine on Xvfb under openbox, driven by real mouse events and
checked by the window's properties, its pixels and the settings file it writes.

Wine stands in for Windows here; nothing below expects what only wine does (its message box
layout, its stretching filter, its shell link service's handling of network or non-ASCII
targets)."""

import os
import shutil
import subprocess
import time
import unittest
import urllib.parse

from wineharness import EXE, WineSession, WineViewer, windows_path
from xharness import SessionCase, make_picture, quadrants, solid

MAKE_SHORTCUT = os.environ.get("ORVI_MAKE_SHORTCUT", "make_shortcut")
DRAG_SOURCE = os.environ.get("ORVI_DRAG_SOURCE", "drag_source")
SESSION = WineSession()

RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
PLACE_INI = "[form]\r\nleft=0\r\ntop=236\r\nwidth=673\r\nheight=240\r\ncolor=16777215\r\n"


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class WineCase(SessionCase):
    session = SESSION
    # Wine takes longer to paint than the native program.
    SETTLE = 0.5

    def open(self, *names, ini=PLACE_INI, as_given=False):
        """Starts a copy of orvi.exe in the test's folder, so its settings file is the test's;
        names are the test folder's files, or with as_given the arguments themselves."""
        exe = self.path("orvi.exe")
        if not os.path.exists(exe):
            shutil.copy2(EXE, exe)
        if ini is not None:
            with open(self.path("orvi.ini"), "w", newline="") as f:
                f.write(ini)
        args = list(names) if as_given else [windows_path(self.path(n)) for n in names]
        viewer = WineViewer(SESSION, "wine", exe, *args)
        self.viewers.append(viewer)
        return viewer

    def settings(self):
        with open(self.path("orvi.ini"), "rb") as f:
            return f.read()


class Window(WineCase):
    def test_first_run_is_centred_blue_and_writes_six_crlf_lines(self):
        viewer = self.open(ini=None)
        self.assertEqual(viewer.geometry(), (800, 420, 320, 240))
        self.assertEqual(SESSION.screen().colours(800, 420, 1120, 660), {BLUE})
        self.assertEqual(self.close_by_chord(viewer, 960, 540), 0)
        self.assertEqual(self.settings(), b"[form]\r\nleft=800\r\ntop=420\r\nwidth=320\r\n"
                                          b"height=240\r\ncolor=16711680\r\n")

    def test_stored_place_frameless_and_above_the_others(self):
        viewer = self.open()
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertIn("_NET_WM_STATE_ABOVE", viewer.prop("_NET_WM_STATE"))
        self.assertEqual(SESSION.screen().colours(0, 236, 673, 476), {WHITE},
                         "no frame or title bar inside or around the stored bounds")

    def test_closed_while_minimized_keeps_the_bounds_it_was_shown_with(self):
        viewer = self.open()
        self.mouse(("mousemove", 300, 336), ("click", "--repeat", 2, "--delay", 60, 3), settle=1)
        # taskkill without /F asks the window to close, as the taskbar's Close does.
        subprocess.run(["wine", "taskkill", "/im", "orvi.exe"], env=SESSION.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 0)
        self.assertEqual(self.settings(), PLACE_INI.encode())

    def test_the_end_of_the_session_writes_the_bounds_as_a_close_does(self):
        viewer = self.open()
        self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousemove", 350, 360),
                   ("mousemove", 400, 400), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (100, 300, 673, 240))
        # What the user's logging off sends every window: WM_QUERYENDSESSION, WM_ENDSESSION.
        subprocess.run(["wineboot", "--end-session"], env=SESSION.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(viewer.proc.wait(self.EXIT_WAIT), 0)
        self.assertEqual(self.settings(), PLACE_INI.replace("left=0", "left=100")
                         .replace("top=236", "top=300").encode())


class ErrorBox(WineCase):
    """A shortcut that is none fails at start: the box says so, and the mouse answers it."""

    def start_with_bad_shortcut(self, ini=PLACE_INI):
        with open(self.path("bad.lnk"), "wb") as f:
            f.write(b"not a shortcut at all")
        shutil.copy2(EXE, self.path("orvi.exe"))
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(ini)
        proc = subprocess.Popen(["wine", self.path("orvi.exe"), windows_path(self.path("bad.lnk"))],
                                env=SESSION.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc, self.wait_for_box(proc)

    def wait_for_box(self, proc):
        end = time.time() + SESSION.TIMEOUT
        while time.time() < end:
            for wid in SESSION.xdotool("search", "--onlyvisible", "--name", "^Orvi$").split():
                if "DIALOG" in SESSION.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"):
                    time.sleep(0.5)
                    return wid
            time.sleep(0.1)
        raise RuntimeError("no error box")

    def buttons(self, box):
        """The centres of the box's buttons, left to right, found by their faces: the lowest row
        of the box crossing runs of at least 40 pixels unlike the box's background."""
        info = SESSION.run("xwininfo", "-id", box)
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        left, top = field("Absolute upper-left X"), field("Absolute upper-left Y")
        width, height = field("Width"), field("Height")
        shot = SESSION.screen()
        background = shot.pixel(left + 2, top + 2)
        for y in range(top + height - 3, top, -1):
            runs, start = [], None
            for x in range(left, left + width + 1):
                inside = x < left + width and shot.pixel(x, y) != background
                if inside and start is None:
                    start = x
                elif not inside and start is not None:
                    if x - start >= 40:
                        runs.append((start + x) // 2)
                    start = None
            if runs:
                return [(x, y - 8) for x in runs]
        raise AssertionError("no buttons in the error box")

    def test_ok_clicked_with_the_mouse_goes_on_to_the_window(self):
        mine = "[form]\r\nleft=10\r\ntop=20\r\nwidth=300\r\nheight=200\r\ncolor=255\r\n"
        proc, box = self.start_with_bad_shortcut(ini=mine)
        ok, _ = self.buttons(box)
        self.mouse(("mousemove", *ok), ("click", 1))
        viewer = WineViewer.attach(SESSION, proc)
        self.viewers.append(viewer)
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertEqual(SESSION.screen().colours(0, 236, 673, 476), {WHITE})
        # The settings were never read: the exit leaves the user's as they were.
        self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)
        self.assertEqual(self.settings(), mine.encode())

    def test_cancel_clicked_with_the_mouse_ends_the_program_with_status_1(self):
        proc, box = self.start_with_bad_shortcut()
        _, cancel = self.buttons(box)
        self.mouse(("mousemove", *cancel), ("click", 1))
        self.assertEqual(proc.wait(self.EXIT_WAIT), 1)


class Picture(WineCase):
    def test_picture_is_drawn_at_actual_size_on_the_background(self):
        quadrants(self.path("q.png"))
        self.open("q.png")
        shot = SESSION.screen()
        self.assertEqual([shot.pixel(x, y) for x, y in ((0, 236), (99, 285), (100, 236),
                                                        (0, 286), (199, 335))],
                         [RED, RED, GREEN, BLUE, YELLOW])
        self.assertEqual(shot.pixel(200, 236), WHITE)
        self.assertEqual(shot.pixel(0, 336), WHITE)

    def test_a_file_uri_of_a_drive_opens_its_file(self):
        quadrants(self.path("q ü.png"))
        path = windows_path(self.path("q ü.png")).replace("\\", "/")
        self.open("file:///" + urllib.parse.quote(path, safe="/:"), as_given=True)
        shot = SESSION.screen()
        self.assertEqual([shot.pixel(x, y) for x, y in ((0, 236), (199, 335))], [RED, YELLOW])

    def test_damaged_picture_shows_the_cannot_open_lines(self):
        with open(self.path("bad.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 64)
        self.open("bad.png", ini=PLACE_INI.replace("16777215", "8421504"))
        text = SESSION.screen().colours(0, 236, 673, 300)
        self.assertIn(WHITE, text)
        self.assertIn(BLACK, text)

    def test_shortcut_to_a_local_picture_is_followed(self):
        solid(self.path("target.png"), "blue")
        subprocess.run([MAKE_SHORTCUT, self.path("link.lnk"), windows_path(self.path("target.png"))],
                       check=True)
        self.open("link.lnk")
        self.assertEqual(SESSION.screen().pixel(5, 241), BLUE)


class Mouse(WineCase):
    def test_double_clicks_switch_views_and_back(self):
        quadrants(self.path("q.png"), 4000, 2000)
        viewer = self.open("q.png")
        self.mouse(("mousemove", 300, 336), ("click", "--repeat", 2, "--delay", 60, 1), settle=1)
        self.assertEqual(viewer.geometry()[2:], (1920, 1080), "maximized")
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(1900, 10), RED, "actual size: the red quadrant fills it")
        self.mouse(("click", "--repeat", 2, "--delay", 60, 2), settle=1)
        shot = SESSION.screen()
        self.assertEqual([shot.pixel(480, 270), shot.pixel(1440, 270), shot.pixel(480, 810),
                          shot.pixel(1440, 810)], [RED, GREEN, BLUE, YELLOW], "fitted")
        self.mouse(("click", "--repeat", 2, "--delay", 60, 2), settle=1)
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240), "the normal view returns")

    def test_wheel_scrolls_120_pixels_a_notch(self):
        make_picture(self.path("s.png"), ["-size", "100x40", "xc:red", "-size", "100x960",
                                          "xc:blue", "-append"])
        self.open("s.png")
        self.mouse(("mousemove", 300, 336), ("click", 5))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 236), BLUE, "one notch down: the first 120 rows left")
        self.mouse(("click", 4))
        self.assertEqual(SESSION.screen().pixel(5, 236), RED)

    def test_window_grown_by_its_edge_is_drawn_anew_whole(self):
        make_picture(self.path("t.png"), ["-size", "100x120", "xc:red", "-size", "100x480",
                                          "xc:blue", "-append"])
        viewer = self.open("t.png")
        self.mouse(("mousemove", 300, 336), ("click", 5))
        self.assertEqual(SESSION.screen().pixel(5, 236), BLUE, "one notch down: blue at the top")
        # 538 high, the picture may be scrolled by 62 rows at most: red comes back at the top.
        self.mouse(("mousemove", 300, 474), ("mousedown", 1), ("mousemove", 300, 774),
                   ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (0, 236, 673, 538))
        self.assertEqual(SESSION.screen().pixel(5, 236), RED)

    def test_right_button_and_wheel_step_through_the_folder_and_wrap(self):
        colours = {"a.png": RED, "b.png": GREEN, "c.png": BLUE}
        for name, colour in zip(colours, ("red", "lime", "blue")):
            solid(self.path(name), colour)
        self.open("a.png")
        seen = []
        self.mouse(("mousemove", 300, 336), ("mousedown", 3))
        for button in (4, 4, 4, 5):
            self.mouse(("click", button))
            seen.append(SESSION.screen().pixel(5, 241))
        self.mouse(("mouseup", 3))
        self.assertEqual(seen, [GREEN, BLUE, RED, BLUE])

    def test_a_picture_saved_into_the_folder_since_is_reached_and_one_deleted_is_skipped(self):
        os.mkdir(self.path("pics"))
        for name, colour in (("a.png", "red"), ("c.png", "blue"), ("d.png", "yellow")):
            solid(self.path("pics/" + name), colour)
        self.open("pics/a.png")
        # Made elsewhere and moved in whole, as a download is.
        solid(self.path("b.png"), "lime")
        os.rename(self.path("b.png"), self.path("pics/b.png"))
        os.remove(self.path("pics/c.png"))
        # Read once the changes have settled (a quarter of a second), then read ahead.
        self.settle(1.5)
        seen = []
        self.mouse(("mousemove", 300, 336), ("mousedown", 3))
        for button in (4, 4, 4):
            self.mouse(("click", button))
            seen.append(SESSION.screen().pixel(5, 241))
        self.mouse(("mouseup", 3))
        self.assertEqual(seen, [GREEN, YELLOW, RED])

    def test_left_right_chord_shows_the_information_lines(self):
        solid(self.path("g.png"), "gray50", 600, 200)
        self.open("g.png")
        self.assertEqual(len(SESSION.screen().colours(0, 236, 300, 296)), 1)
        self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousedown", 3),
                   ("mouseup", 3), ("mouseup", 1))
        text = SESSION.screen().colours(0, 236, 300, 296)
        self.assertIn(WHITE, text)
        self.assertIn(BLACK, text)

    def test_dropped_file_opens_with_its_own_folder(self):
        os.mkdir(self.path("other"))
        solid(self.path("a.png"), "red")
        solid(self.path("other/b.png"), "blue")
        solid(self.path("other/c.png"), "lime")
        self.open("a.png")
        dropped = subprocess.run([DRAG_SOURCE, self.path("other/b.png"), "300", "336"],
                                 env=SESSION.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(dropped.returncode, 0, dropped.stderr)
        self.settle()
        self.assertEqual(SESSION.screen().pixel(5, 241), BLUE)
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 5), ("mouseup", 3))
        self.assertEqual(SESSION.screen().pixel(5, 241), GREEN)


if __name__ == "__main__":
    unittest.main()
