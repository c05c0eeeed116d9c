"""End-to-end: the real viewer on Xvfb under openbox, checked by the window's properties and
pixels."""

import contextlib
import os
import subprocess
import time
import unittest

from xharness import (SCREEN_H, SCREEN_W, SessionCase, Viewer, XSession, copy_viewer, make_picture,
                      quadrants, solid)

BINARY = os.environ.get("ORVI_BINARY", "orvi")
MAKE_SHORTCUT = os.environ.get("ORVI_MAKE_SHORTCUT", "make_shortcut")
DRAG_SOURCE = os.environ.get("ORVI_DRAG_SOURCE", "drag_source")
SESSION = XSession()

RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
# The window of the first runs of the viewer, before it remembered anything: white, at (0, 236).
CLASSIC_INI = "[form]\r\nleft=0\r\ntop=236\r\nwidth=673\r\nheight=240\r\ncolor=16777215\r\n"


def wait_for_window(name):
    end = time.time() + SESSION.TIMEOUT
    while time.time() < end:
        found = SESSION.xdotool("search", "--onlyvisible", "--name", f"^{name}$").split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise RuntimeError(f"no window {name}")


@contextlib.contextmanager
def error_box_at_start(command, log, env=None):
    """The program started by command, with the error box it reports a failure at start in shown
    and active; the program is ended afterwards if it still runs."""
    proc = subprocess.Popen(command, env=env or SESSION.env, stderr=open(log, "wb"))
    try:
        box = wait_for_window("Orvi")
        SESSION.wait_until_quiet([proc.pid])
        SESSION.xdotool("windowactivate", "--sync", box)
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()


def setUpModule():
    SESSION.start()


def tearDownModule():
    SESSION.stop()


class ViewerCase(SessionCase):
    # The X session the case's viewers run on; a module with a screen of its own sets its own.
    session = SESSION

    def check_after_close(self):
        with open(self.path("stderr.log"), errors="replace") as f:
            reports = [l for l in f if "Sanitizer" in l or "runtime error:" in l
                       or "not created in the main() thread" in l]
        self.assertEqual(reports, [], "the viewer's sanitizer and threading reports")

    def open(self, *args, ini=CLASSIC_INI, env=None):
        """Starts a copy of the viewer in the test's folder, so its settings file is the test's;
        env: variables to set for it over the session's own."""
        binary = self.path("orvi")
        if not os.path.exists(binary):
            copy_viewer(BINARY, binary)
        if ini is not None:
            with open(self.path("orvi.ini"), "w", newline="") as f:
                f.write(ini)
        viewer = Viewer(SESSION, binary, *args, log=self.path("stderr.log"), env=env)
        self.viewers.append(viewer)
        return viewer

    def settings(self):
        with open(self.path("orvi.ini"), "rb") as f:
            return f.read()


class Core(ViewerCase):
    def test_window_is_frameless_topmost_at_its_fixed_place(self):
        quadrants(self.path("q.png"))
        viewer = self.open(self.path("q.png"))
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.assertIn("_NET_WM_STATE_ABOVE", viewer.prop("_NET_WM_STATE"))
        self.assertIn('"Orvi"', viewer.prop("_NET_WM_NAME"))
        self.assertRegex(viewer.prop("_NET_FRAME_EXTENTS"), r"= 0, 0, 0, 0")
        self.assertIn("Icon (48 x 48)", viewer.prop("_NET_WM_ICON")[:200])

    def test_picture_is_drawn_at_actual_size_on_white(self):
        quadrants(self.path("q.png"))
        self.open(self.path("q.png"))
        shot = SESSION.screen()
        for (x, y), colour in {(5, 5): RED, (195, 5): GREEN, (5, 95): BLUE, (195, 95): YELLOW,
                               (99, 49): RED, (100, 50): YELLOW, (250, 50): WHITE,
                               (5, 150): WHITE, (672, 239): WHITE}.items():
            self.assertEqual(shot.pixel(x, 236 + y), colour, (x, y))

    def test_damaged_file_shows_white_text_with_black_shadow(self):
        with open(self.path("broken.jpg"), "wb") as f:
            f.write(b"\xff\xd8 this is not really a jpeg")
        self.open(self.path("broken.jpg"))
        shot = SESSION.screen()
        text = shot.colours(0, 236, 400, 236 + 20)
        self.assertIn(BLACK, text)
        self.assertIn(WHITE, text)
        self.assertEqual(shot.colours(0, 236 + 60, 673, 236 + 240), {WHITE})

    def test_shortcut_opens_its_target(self):
        os.mkdir(self.path("t"))
        quadrants(self.path("t/q.png"))
        subprocess.run([MAKE_SHORTCUT, self.path("link.lnk"), self.path("t/q.png")], check=True)
        self.open(self.path("link.lnk"))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 236 + 5), RED)
        self.assertEqual(shot.pixel(195, 236 + 95), YELLOW)



class Mouse(ViewerCase):
    def test_left_drag_moves_the_window(self):
        viewer = self.open()
        self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousemove", 350, 360),
                   ("mousemove", 400, 400), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (100, 300, 673, 240))

    def test_edge_and_corner_drags_resize(self):
        viewer = self.open()
        self.mouse(("mousemove", 670, 336), ("mousedown", 1), ("mousemove", 700, 336),
                   ("mousemove", 800, 336), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (0, 236, 800, 240))
        self.mouse(("mousemove", 2, 473), ("mousedown", 1), ("mousemove", 20, 500),
                   ("mousemove", 50, 600), ("mouseup", 1))
        self.assertEqual(viewer.geometry(), (50, 236, 750, 364))

    def test_double_clicks_switch_views(self):
        quadrants(self.path("q.png"))
        viewer = self.open(self.path("q.png"))
        self.mouse(("mousemove", 300, 336), ("click", "--repeat", 2, "--delay", 60, 1))
        self.assertEqual(viewer.geometry(), (0, 0, SCREEN_W, SCREEN_H))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 5), RED)
        self.assertEqual(shot.pixel(195, 95), YELLOW)
        self.assertEqual(shot.pixel(400, 400), WHITE)
        self.mouse(("click", "--repeat", 2, "--delay", 60, 2))
        shot = SESSION.screen()
        # 200 x 100 fitted into 1920 x 1080 is 1920 x 960 at top 60.
        self.assertEqual(shot.pixel(5, 30), WHITE)
        self.assertEqual(shot.pixel(5, 65), RED)
        self.assertEqual(shot.pixel(1915, 1015), YELLOW)
        self.assertEqual(shot.pixel(5, 1015), BLUE)
        self.mouse(("click", "--repeat", 2, "--delay", 60, 2))
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        self.mouse(("mousemove", 300, 336), ("click", "--repeat", 2, "--delay", 60, 3))
        self.assertIn("Iconic", viewer.prop("WM_STATE"))

    def test_right_drag_pans_and_stops_at_the_edge(self):
        quadrants(self.path("big.png"), 2000, 1000)
        self.open(self.path("big.png"))
        self.mouse(("mousemove", 600, 400), ("mousedown", 3), ("mousemove", 400, 400),
                   ("mousemove", 200, 400))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(595, 241), RED)
        self.assertEqual(shot.pixel(605, 241), GREEN)
        self.mouse(("mousemove", 100, 400), ("mousemove", 0, 400), ("mouseup", 3))
        for _ in range(2):
            self.mouse(("mousemove", 600, 400), ("mousedown", 3), ("mousemove", 0, 400),
                       ("mouseup", 3))
        self.mouse(("mousedown", 3), ("mousemove", 400, 400), ("mouseup", 3))
        shot = SESSION.screen()
        # Pushed past the right edge, the offset stopped at 2000 - 673 = 1327; moving back by
        # 400 puts the quadrants' border at column 1000 - 927 = 73.
        self.assertEqual(shot.pixel(72, 241), RED)
        self.assertEqual(shot.pixel(73, 241), GREEN)

    def test_wheel_scrolls_120_pixels_a_notch(self):
        make_picture(self.path("tall.png"), ["-size", "600x1000", "xc:red", "-size", "600x1000",
                                             "xc:blue", "-append"])
        self.open(self.path("tall.png"))
        self.mouse(("mousemove", 300, 336), ("click", "--repeat", 8, "--delay", 30, 5))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 236 + 39), RED)
        self.assertEqual(shot.pixel(5, 236 + 40), BLUE)

    def test_right_button_and_wheel_step_through_the_folder(self):
        colours = {"a.png": RED, "b.png": GREEN, "c.png": BLUE}
        for name, colour in zip(colours, ("red", "lime", "blue")):
            solid(self.path(name), colour)
        order = sorted(colours)
        self.open(self.path(order[0]))
        seen = []
        self.mouse(("mousemove", 300, 336), ("mousedown", 3))
        for button in (4, 4, 4, 5):
            self.mouse(("click", button))
            seen.append(SESSION.screen().pixel(5, 241))
        self.mouse(("mouseup", 3))
        expected = [colours[order[i]] for i in (1, 2, 0, 2)]
        self.assertEqual(seen, expected)

    def test_dropped_file_opens_with_its_own_folder(self):
        os.mkdir(self.path("other"))
        solid(self.path("a.png"), "red")
        solid(self.path("other/b ü.png"), "blue")
        solid(self.path("other/c.png"), "lime")
        self.open(self.path("a.png"))
        dropped = subprocess.run([DRAG_SOURCE, self.path("other/b ü.png"), "300", "336"],
                                 env=SESSION.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(dropped.returncode, 0, dropped.stderr)
        self.settle()
        self.assertEqual(SESSION.screen().pixel(5, 241), BLUE)
        self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 5), ("mouseup", 3))
        self.assertEqual(SESSION.screen().pixel(5, 241), GREEN, "the next is the drop's folder's")

    def test_left_right_chord_shows_the_information_lines(self):
        solid(self.path("g.png"), "gray50", 600, 200)
        self.open(self.path("g.png"))
        self.assertEqual(len(SESSION.screen().colours(0, 236, 300, 296)), 1)
        self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousedown", 3),
                   ("mouseup", 3), ("mouseup", 1))
        text = SESSION.screen().colours(0, 236, 300, 296)
        self.assertIn(WHITE, text)
        self.assertIn(BLACK, text)

    def test_three_button_chord_ends_the_program_normally(self):
        viewer = self.open()
        self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)


class Settings(ViewerCase):
    def test_first_run_is_centred_blue_and_writes_six_lines(self):
        viewer = self.open(ini=None)
        self.assertEqual(viewer.geometry(), (800, 420, 320, 240))
        self.assertEqual(SESSION.screen().colours(800, 420, 1120, 660), {BLUE})
        self.assertEqual(self.close_by_chord(viewer, 960, 540), 0)
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(), b"[form]\r\nleft=800\r\ntop=420\r\nwidth=320\r\n"
                                       b"height=240\r\ncolor=16711680\r\n")

    def test_next_run_opens_where_the_window_was_left(self):
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(b"; mine\r\n[Form]\r\nColor=$00FF00\r\n[other]\r\nkey=1\r\n")
        viewer = self.open(ini=None)
        self.mouse(("mousemove", 900, 500), ("mousedown", 1), ("mousemove", 700, 400),
                   ("mousemove", 600, 300), ("mouseup", 1))
        self.mouse(("mousemove", 500 + 317, 300), ("mousedown", 1), ("mousemove", 1100, 300),
                   ("mouseup", 1))
        moved = viewer.geometry()
        self.assertEqual(moved, (500, 220, 600, 240))
        self.assertEqual(self.close_by_chord(viewer, 700, 300), 0)
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(), b"; mine\r\n[Form]\r\nColor=65280\r\nleft=500\r\n"
                                       b"top=220\r\nwidth=600\r\nheight=240\r\n\r\n"
                                       b"[other]\r\nkey=1\r\n")
        again = self.open(ini=None)
        self.assertEqual(again.geometry(), moved)
        self.assertEqual(SESSION.screen().pixel(700, 300), GREEN)

    def test_unresolvable_shortcut_at_start_reports_then_opens_the_fixed_window(self):
        mine = b"[form]\r\nleft=10\r\ntop=20\r\nwidth=300\r\nheight=200\r\ncolor=255\r\n"
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(mine)
        with open(self.path("bad.lnk"), "wb") as f:
            f.write(b"not a shortcut at all")
        binary = self.path("orvi")
        copy_viewer(BINARY, binary)
        with error_box_at_start([binary, self.path("bad.lnk")], self.path("stderr.log")) as proc:
            SESSION.xdotool("key", "Return")
            viewer = Viewer.attach(SESSION, proc)
            self.viewers.append(viewer)
            self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
            self.assertEqual(SESSION.screen().colours(0, 236, 673, 476), {WHITE})
            # The settings were never read: the exit leaves the user's as they were.
            self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)
            self.assertEqual(self.settings(), mine)

    def test_settings_file_too_large_to_read_reports_then_opens_the_fixed_window_and_stays(self):
        # 100 MB, sparse past the keys at its start: far past any settings file the viewer reads.
        mine = b"[form]\r\nleft=10\r\ntop=20\r\nwidth=300\r\nheight=200\r\ncolor=255\r\n"
        with open(self.path("orvi.ini"), "wb") as f:
            f.write(mine)
            f.truncate(100_000_000)
        before = os.stat(self.path("orvi.ini"))
        solid(self.path("red.png"), "red")
        binary = self.path("orvi")
        copy_viewer(BINARY, binary)
        with error_box_at_start([binary, self.path("red.png")], self.path("stderr.log")) as proc:
            SESSION.xdotool("key", "Return")
            viewer = Viewer.attach(SESSION, proc)
            self.viewers.append(viewer)
            self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
            self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)
        after = os.stat(self.path("orvi.ini"))
        self.assertEqual((after.st_size, after.st_mtime_ns), (before.st_size, before.st_mtime_ns))
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(len(mine)), mine)


if __name__ == "__main__":
    unittest.main()
