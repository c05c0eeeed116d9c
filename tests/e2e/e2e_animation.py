"""End-to-end: moving pictures play on the window, each frame for its own time, in order and
again as the file says, and one of the largest frames plays within the picture memory."""

import os
import struct
import time
import unittest

from animation_cases import FRAMES, AnimationChecks, gif
from e2e_bounded import (INSIDE, LEFT, NEXT, PEAK_MB, SANITIZED, SLOWER, TOP, BoundedCase,
                         memory_kb, peak_mb)
from e2e_viewer import BLUE, GREEN, RED, SESSION, YELLOW
from xharness import make_picture, solid
import e2e_viewer


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


def timed_webp(data, milliseconds):
    """An animated WebP whose frames (its ANMF chunks, in order) last the given times."""
    out, at, frame = bytearray(data), 12, 0
    while at + 8 <= len(out):
        kind, length = bytes(out[at:at + 4]), struct.unpack("<I", out[at + 4:at + 8])[0]
        if kind == b"ANMF":
            out[at + 20:at + 23] = milliseconds[frame].to_bytes(3, "little")
            frame += 1
        at += 8 + length + (length & 1)
    assert frame == len(milliseconds), "a frame for each time"
    return bytes(out)


class Animation(AnimationChecks, BoundedCase):
    WINDOW = (LEFT, TOP)

    def pixel(self, x, y):
        return self.x.pixel(x, y)

    def show(self, name):
        viewer, started = self.start(self.path(name))
        self.wait_until(lambda: self.colour_at(50, 50), started, 30 * SLOWER)
        return viewer

    def finish(self, viewer):
        self.assert_closes_and_saves(viewer)

    def test_an_animated_webp_plays_as_a_gif_does(self):
        # Lossless, so that the frames keep their colours exactly. The writer's own frame times
        # are not the ones asked for: each frame's is set in its ANMF chunk here.
        frames = []
        for rgb, _ in FRAMES:
            frames += ["-size", "200x100", "xc:rgb{}".format(rgb)]
        make_picture(self.path("moving.webp"),
                     [*frames, "-loop", "0", "-define", "webp:lossless=true"])
        with open(self.path("moving.webp"), "rb") as f:
            self.plays_in_order("moving.webp", timed_webp(f.read(), [h * 10 for _, h in FRAMES]))

    def start_huge(self):
        """The viewer on an 8000 x 8000 GIF of 50 frames, each small in the file and whole in
        memory, once its first frame is on the screen."""
        frames = [((10 + 8 * i, 10, 64, 64), (RED, GREEN, BLUE, YELLOW)[i % 4], 4)
                  for i in range(50)]
        picture = self.write("huge.gif", gif(8000, 8000, frames, loops=0))
        viewer, started = self.start(picture)
        self.wait_until(lambda: self.colour_at(40, 40), started, 60 * SLOWER)
        return viewer

    def decoders(self, viewer):
        """The viewer's decoder processes and the processor seconds each has used so far."""
        used = {}
        for pid in (int(p) for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == viewer.proc.pid:
                used[pid] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        return used

    def decoding(self, viewer, within):
        """Whether the decoders use the processor over a second, looked at until `within`
        seconds have passed; False once a whole second passes without."""
        end = time.monotonic() + within
        while time.monotonic() < end:
            before = sum(self.decoders(viewer).values())
            time.sleep(1.0)
            if sum(self.decoders(viewer).values()) == before:
                return False
        return True

    def test_a_minimised_window_decodes_no_frames_and_plays_again_when_back(self):
        viewer = self.start_huge()
        window = SESSION.xdotool("search", "--onlyvisible", "--pid", viewer.proc.pid).split()[0]
        self.assertTrue(self.decoding(viewer, 5 * SLOWER), "the frames decode while they play")
        SESSION.xdotool("windowminimize", window)
        # A frame under way may finish; after it none is begun.
        self.assertFalse(self.decoding(viewer, 30 * SLOWER), "no frame decoded while minimised")
        SESSION.xdotool("windowmap", window)
        SESSION.xdotool("windowactivate", window)
        self.assertTrue(self.decoding(viewer, 5 * SLOWER), "the frames decode again once back")
        self.assert_closes_and_saves(viewer, within=4.0)

    def test_a_step_away_ends_the_moving_pictures_decoder(self):
        solid(self.path("next.png"), "lime", 200, 100)
        viewer = self.start_huge()
        used = self.decoders(viewer)
        playing = max(used, key=used.get)
        self.x.move(*INSIDE)
        self.x.press(3)
        time.sleep(0.1)
        self.x.click(NEXT)
        self.x.release(3)
        gone, seconds = self.wait_until(lambda: not os.path.exists(f"/proc/{playing}"),
                                        time.monotonic(), 30 * SLOWER)
        print(f"\n  the moving picture's decoder ended {seconds:.2f} s after the step")
        self.assertTrue(gone, "the decoder of the picture left ends")
        # Looked for: the old picture's decoder may be gone a moment before the next one's paint
        # reaches the screen.
        shown, _ = self.wait_until(lambda: self.colour_at(50, 50) == GREEN, time.monotonic(),
                                   30 * SLOWER)
        self.assertTrue(shown, "the next picture is shown")
        self.assert_closes_and_saves(viewer, within=4.0)

    def test_a_huge_moving_picture_plays_within_the_picture_memory(self):
        viewer = self.start_huge()
        seen = {c for c, _ in self.changes(6.0 * SLOWER)}
        viewer_mb = peak_mb(viewer)
        decoder_mb = max((memory_kb(p, "VmHWM") // 1024 for p in self.decoders(viewer)), default=0)
        print(f"\n  peak: viewer {viewer_mb} MB, decoder {decoder_mb} MB; colours seen {len(seen)}")
        self.assertGreaterEqual(len(seen), 3, "the frames play")
        # Counted twice over where the two share a frame's memory: the whole stays below it.
        if not SANITIZED:
            self.assertLessEqual(viewer_mb + decoder_mb, PEAK_MB)
        self.assert_closes_and_saves(viewer, within=4.0)


if __name__ == "__main__":
    unittest.main()
