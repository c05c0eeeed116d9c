"""End-to-end: hostile files named on the real program's command line, and a wheel soak."""

import os
import struct
import time
import unittest
import zlib

from e2e_viewer import BLACK, SESSION, ViewerCase, make_picture
import e2e_viewer


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


def png_claiming(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IEND", b""))


def gif_claiming(w, h):
    size = struct.pack("<HH", w, h)
    return b"GIF89a" + size + b"\0\0\0," + b"\0" * 4 + size + b"\0\x02\x02\x44\x01\0;"


# Takes the picture and tells of a picture of 16384 x 16384, whose whole decode may take minutes,
# then sleeps in place of its rows.
STALLS_AFTER_A_LARGE_HEADER = """#!/usr/bin/env python3
import os, socket, struct, time
viewer = socket.socket(fileno=3)
socket.recv_fds(viewer, 1, 1)
length = struct.unpack("=3q", os.read(3, 24))[0]
os.read(3, length) if length else b""
os.write(3, b"H" + struct.pack("=10q", 16384, 16384, 1, 0, 0, 0, 0, 0, 0, 0))
time.sleep(600)
"""


def memory_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Hostile(ViewerCase):
    ENDINGS = ["bmp", "png", "gif", "jpg", "jpeg", "ico", "cur", "icns", "jpe", "jfif", "tif",
               "tiff", "xpm", "pbm", "pgm", "ppm", "webp", "tga", "avif", "heic", "heif", "jxl",
               "svg"]

    def hostile_files(self):
        files = {f"empty.{e}": b"" for e in self.ENDINGS}
        for fmt in ("jpg", "png", "gif", "bmp", "ico"):
            make_picture(self.path(f"whole.{fmt}"), ["-size", "64x48", "plasma:"])
            with open(self.path(f"whole.{fmt}"), "rb") as f:
                data = f.read()
            files[f"truncated.{fmt}"] = data[:len(data) // 3]
        files["bomb.png"] = png_claiming(100000, 100000)
        files["bomb.gif"] = gif_claiming(65535, 65535)
        files["offsets.tif"] = b"II*\0\0\xff\xff\x7ftail"
        files["text.jpg"] = b"Dear diary, today I saved a picture as text."
        return files

    def test_each_file_shows_a_result_and_the_window_keeps_responding(self):
        report = []
        for name, data in self.hostile_files().items():
            with open(self.path(name), "wb") as f:
                f.write(data)
            viewer = self.open(self.path(name))
            peak = memory_kb(viewer.proc.pid, "VmHWM")
            text = SESSION.screen().colours(0, 236, 400, 256)
            self.assertEqual(self.close_by_chord(viewer, 600, 400), 0, name)
            shown = "Cannot open lines" if BLACK in text else "opens"
            if not name.startswith("truncated"):
                self.assertEqual(shown, "Cannot open lines", name)
            report.append(f"{name}: {shown}, peak {peak // 1024} MB")
        print("\n" + "\n".join(report))

    def screen_shows(self, condition):
        """Whether the screen comes to meet condition before the session's wait is over."""
        end = time.monotonic() + SESSION.TIMEOUT
        while not condition(SESSION.screen()):
            if time.monotonic() >= end:
                return False
            time.sleep(0.1)
        return True

    def test_decoder_that_crashes_or_hangs_leaves_a_picture_that_cannot_be_opened(self):
        # A picture that makes the HEIF decoder crash or hang, played by a decoder that does so
        # whatever it is given, named at start or reached by a step of the wheel from a picture
        # its own decoder reads: the window does not wait for it and takes the mouse meanwhile;
        # the viewer shows its lines once it gives the decoder up, goes on, and closes as usual.
        self.open(self.path("nothing.png")).proc.kill()
        make_picture(self.path("before.png"), ["-size", "64x48", "xc:red"])
        for behaviour, program in (("crashes", "#!/bin/sh\nkill -SEGV $$\n"),
                                   ("never answers", "#!/bin/sh\nexec sleep 60\n"),
                                   ("stalls after the header of the largest picture",
                                    STALLS_AFTER_A_LARGE_HEADER)):
            with open(self.path("orvi-decode"), "w") as f:
                f.write(program)
            os.chmod(self.path("orvi-decode"), 0o755)
            with open(self.path("photo.heic"), "wb") as f:
                f.write(b"\0\0\0\x18ftypheic\0\0\0\0mif1heic")
            for opened in ("named", "stepped onto"):
                case = f"{behaviour}, {opened}"
                started = time.monotonic()
                if opened == "named":
                    viewer = self.open(self.path("photo.heic"))
                else:
                    viewer = self.open(self.path("before.png"))
                    self.mouse(("mousemove", 300, 336), ("mousedown", 3), ("click", 4),
                               ("mouseup", 3))
                self.mouse(("mousemove", 300, 336), ("mousedown", 1), ("mousemove", 330, 350),
                           ("mousemove", 350, 366), ("mouseup", 1))
                self.assertEqual(viewer.geometry(), (50, 266, 673, 240), case + ": moved")
                self.assertTrue(self.screen_shows(lambda screen: BLACK in screen.colours(
                    50, 266, 450, 286)), case + ": its Cannot open lines")
                self.assertEqual(self.close_by_chord(viewer, 650, 430), 0, case)
                # Well short of the minute a viewer waiting for the decoder would take, however
                # slow the machine is at starting the viewer and closing it.
                self.assertLess(time.monotonic() - started, 45, case)

    def test_name_that_is_not_utf8_opens(self):
        make_picture(self.path("q.png"), ["-size", "50x50", "xc:red"])
        raw = os.path.join(os.fsencode(self.folder), b"bad-\xff\xfe.png")
        os.rename(self.path("q.png"), raw)
        viewer = self.open(raw)
        self.assertEqual(SESSION.screen().pixel(5, 241), (255, 0, 0))
        self.assertEqual(self.close_by_chord(viewer, 600, 400), 0)


class Soak(ViewerCase):
    def test_two_thousand_wheel_steps_keep_memory_flat(self):
        for i in range(50):
            make_picture(self.path(f"p{i:02}.jpg"), ["-size", "800x600", f"xc:rgb({i * 5},90,{255 - i * 5})"])
        viewer = self.open(self.path("p00.jpg"))
        self.mouse(("mousemove", 300, 336), ("mousedown", 3))
        # Each measure is taken once the viewer has caught up with the steps.
        SESSION.xdotool("click", "--repeat", 50, "--delay", 4, 4)
        self.settle()
        early = memory_kb(viewer.proc.pid, "VmRSS")
        start = time.time()
        SESSION.xdotool("click", "--repeat", 1950, "--delay", 4, 4)
        self.settle()
        late = memory_kb(viewer.proc.pid, "VmRSS")
        self.mouse(("mouseup", 3))
        print(f"\nsoak: resident {early // 1024} MB after 50 steps, {late // 1024} MB after 2000 "
              f"({time.time() - start:.1f} s for 1950 steps)")
        # A sanitized build pads every allocation several times over: the release build's
        # resident memory is the one held to the bound.
        if os.environ.get("ORVI_SANITIZE") != "1":
            self.assertLessEqual(late, early * 1.10)
        self.assertEqual(self.close_by_chord(viewer, 300, 336), 0)


if __name__ == "__main__":
    unittest.main()
