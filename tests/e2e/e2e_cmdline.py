"""End-to-end: the real program's command line: --help and --version answer on standard output
without a display, an unknown option is refused in one line with status 2, and a picture whose
name begins with "-" is opened when named after -- or as ./-name."""

import os
import re
import subprocess
import unittest
import urllib.parse

from e2e_viewer import (BINARY, BLACK, CLASSIC_INI, DRAG_SOURCE, RED, SESSION, WHITE, YELLOW,
                        ViewerCase, quadrants)
from xharness import Viewer, copy_viewer
import e2e_viewer

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(Orvi VERSION ([0-9.]+)", f.read()).group(1)


def without_display():
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def run(*args, stdout=subprocess.PIPE, cwd=None):
    return subprocess.run([BINARY, *args], env=without_display(), stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=60)


class Options(unittest.TestCase):
    """Needs no display: the options are answered before one is looked for."""

    def test_help_and_version_print_on_standard_output_and_end_with_status_0(self):
        for args, wanted in (
                (["--help"], None),
                (["--help", "picture.png"], None),
                (["--version"], f"orvi {project_version()}\n"),
                (["--version", "--help"], f"orvi {project_version()}\n")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                out = result.stdout.decode()
                if wanted is not None:
                    self.assertEqual(out, wanted)
                    continue
                self.assertTrue(out.startswith("Usage: orvi "), out)
                for word in ("--help", "--version", "--", "./-name"):
                    self.assertIn(word, out)
                self.assertTrue(out.endswith("\n"))
                self.assertLessEqual(max(len(line) for line in out.splitlines()), 80)

    def test_text_that_cannot_be_written_ends_with_status_1(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                result = run(option, stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cannot write to standard output", result.stderr.decode())

    def test_unknown_option_is_refused_in_one_line_with_status_2(self):
        # The toolkit's own options are none of the viewer's: -platform cannot take it off X11.
        for args in (["-x"], ["--verbose", "picture.png"], ["-h"], ["-"], ["-missing.png"],
                     ["-platform", "wayland"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(f'unknown option "{args[0]}"', lines[0])
                self.assertIn("orvi --help", lines[0])

    def test_picture_names_that_begin_with_a_dash_are_no_options(self):
        # Taken for a picture: the program goes on to look for the display it then lacks.
        for args in (["--", "-x"], ["./-x"], ["--"], ["--", "--help"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("needs an X11 display", result.stderr.decode())


class OnDisplay(ViewerCase):
    """Cases with a window: a copy of the viewer of their own, and its error output kept."""

    @classmethod
    def setUpClass(cls):
        # Only these cases need the display; the options above are answered without one.
        e2e_viewer.setUpModule()
        cls.addClassCleanup(e2e_viewer.tearDownModule)

    def setUp(self):
        super().setUp()
        open(self.path("stderr.log"), "w").close()
        copy_viewer(BINARY, self.path("orvi"))


class DashedNames(OnDisplay):
    """A picture whose name begins with "-" opens in the window."""

    def setUp(self):
        super().setUp()
        quadrants(self.path("-q.png"))

    def test_dashed_name_opens_after_the_end_of_options_as_a_relative_name_or_alone(self):
        for args in (["--", "-q.png"], ["./-q.png"], ["-q.png"], ["--", "-q.png", "-x"]):
            with self.subTest(args=args):
                with open(self.path("orvi.ini"), "w", newline="") as f:
                    f.write(CLASSIC_INI)
                viewer = Viewer(SESSION, self.path("orvi"), *args, cwd=self.folder,
                                log=self.path("stderr.log"))
                self.viewers.append(viewer)
                shot = SESSION.screen()
                self.assertEqual(shot.pixel(5, 236 + 5), RED)
                self.assertEqual(shot.pixel(195, 236 + 95), YELLOW)
                viewer.close()


class Uris(OnDisplay):
    """What file managers and browsers hand over: a file: URI opens its file; any other URI is
    refused by name, never opened as a file of the current folder."""

    def setUp(self):
        super().setUp()
        quadrants(self.path("q ü.png"))
        # Where a URI taken for a relative name would find a picture.
        os.makedirs(self.path("http:/example.org"))
        quadrants(self.path("http:/example.org/q.png"))

    def shows(self):
        """The picture, the Cannot open lines, or nothing, as seen in the window's corner."""
        shot = SESSION.screen()
        if shot.pixel(5, 236 + 5) == RED and shot.pixel(195, 236 + 95) == YELLOW:
            return "picture"
        return "Cannot open" if {BLACK, WHITE} <= shot.colours(0, 236, 400, 256) else "nothing"

    def test_file_uri_opens_its_file_and_another_uri_cannot_be_opened(self):
        uri = "file://" + urllib.parse.quote(self.path("q ü.png"))
        for given, shown in ((uri, "picture"),
                             (uri.replace("file://", "file://localhost"), "picture"),
                             ("http://example.org/q.png", "Cannot open"),
                             ("file://elsewhere" + urllib.parse.quote(self.path("q ü.png")),
                              "Cannot open")):
            with self.subTest(given=given):
                with open(self.path("orvi.ini"), "w", newline="") as f:
                    f.write(CLASSIC_INI)
                viewer = Viewer(SESSION, self.path("orvi"), given, cwd=self.folder,
                                log=self.path("stderr.log"))
                self.viewers.append(viewer)
                self.assertEqual(self.shows(), shown)
                viewer.close()

    def test_a_dropped_link_cannot_be_opened(self):
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(CLASSIC_INI)
        viewer = Viewer(SESSION, self.path("orvi"), self.path("q ü.png"), cwd=self.folder,
                        log=self.path("stderr.log"))
        self.viewers.append(viewer)
        self.assertEqual(self.shows(), "picture")
        dropped = subprocess.run([DRAG_SOURCE, "http://example.org/q.png", "300", "336"],
                                 env=SESSION.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(dropped.returncode, 0, dropped.stderr)
        viewer.settle()
        self.assertEqual(self.shows(), "Cannot open")


if __name__ == "__main__":
    unittest.main()
