"""What the end-to-end cases of moving pictures check on either build: each frame shown in order
for its own time and again as the file says, for a GIF and an animated PNG, written here."""

import statistics
import struct
import time
import zlib

from e2e_bounded import SLOWER
from e2e_viewer import BLUE, GREEN, RED, YELLOW

# How far a frame's time on the screen may be from the time its file gives.
SLACK_MS = 50 * SLOWER
# Frames of the played picture: colour and time in hundredths of a second as the file gives it.
# A time of 0 is shown as browsers show it, for a tenth of a second.
FRAMES = [(RED, 20), (GREEN, 35), (BLUE, 0), (YELLOW, 12)]
SHOWN_MS = {RED: 200, GREEN: 350, BLUE: 100, YELLOW: 120}


def _lzw_literals(indices):
    """LZW codes of 9 bits for 8-bit indices, each one a literal, the table cleared well before
    it would need wider codes: large, but any decoder reads it."""
    clear, end = 256, 257
    codes = []
    for start in range(0, len(indices), 200):
        codes.append(clear)
        codes.extend(indices[start:start + 200])
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def _blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                    for i in range(0, len(data), 255)) + b"\0"


def gif(width, height, frames, loops=0):
    """A GIF of a logical screen width x height; frames are ((x, y, w, h), rgb, hundredths), each
    a rectangle of one colour drawn over the frames before. loops: the NETSCAPE count, 0 for ever,
    None for no such block (the frames play once)."""
    colours = sorted({rgb for _, rgb, _ in frames})
    table = b"".join(bytes(c) for c in colours) + b"\0" * 3 * (256 - len(colours))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table)
    if loops is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\0"
    for (x, y, w, h), rgb, hundredths in frames:
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", hundredths) + b"\0\0"
        out += b"\x2c" + struct.pack("<HHHHB", x, y, w, h, 0)
        out += b"\x08" + _blocks(_lzw_literals([colours.index(rgb)] * (w * h)))
    return bytes(out + b"\x3b")


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def apng(width, height, frames, plays=0):
    """An animated PNG of whole frames of one colour each: frames are (rgb, hundredths). plays:
    how often the frames play, 0 for ever."""
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    out += _chunk(b"acTL", struct.pack(">II", len(frames), plays))
    sequence = 0
    for index, (rgb, hundredths) in enumerate(frames):
        out += _chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0,
                                           hundredths, 100, 0, 0))
        sequence += 1
        data = zlib.compress((b"\0" + bytes(rgb) * width) * height)
        if index == 0:
            out += _chunk(b"IDAT", data)
        else:
            out += _chunk(b"fdAT", struct.pack(">I", sequence) + data)
            sequence += 1
    return bytes(out + _chunk(b"IEND", b""))


class AnimationChecks:
    """The cases, for a class that also is a SessionCase and gives show(name) (starts the viewer on
    the picture in its folder and returns it once a frame colour is at (50, 50) of its window),
    pixel(x, y) (the screen's colour, read in a millisecond) and finish(viewer) (closes it and
    checks it ended well)."""

    WINDOW = (0, 236)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def colour_at(self, x, y):
        """The colour of the frames shown at (x, y) of the window, None for any other."""
        seen = self.pixel(self.WINDOW[0] + x, self.WINDOW[1] + y)
        return next((c for c in SHOWN_MS if all(abs(a - b) <= 24 for a, b in zip(seen, c))), None)

    def changes(self, seconds):
        """The frame colours as they follow each other in the window, with the time each came."""
        found, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            colour = self.colour_at(50, 50)
            if colour and (not found or found[-1][0] != colour):
                found.append((colour, time.monotonic()))
            time.sleep(0.002)
        return found

    def test_each_frame_shows_in_order_for_its_own_time_again_and_again(self):
        self.plays_in_order("moving.gif", gif(200, 100, [((0, 0, 200, 100), rgb, hundredths)
                                                         for rgb, hundredths in FRAMES]))

    def test_an_animated_png_plays_as_a_gif_does(self):
        self.plays_in_order("moving.png", apng(200, 100, FRAMES))

    def plays_in_order(self, name, data):
        self.write(name, data)
        viewer = self.show(name)
        changes = self.changes(4.0 * SLOWER)
        order = [c for c, _ in changes]
        first = order.index(RED)
        expected = [rgb for rgb, _ in FRAMES] * len(order)
        self.assertEqual(order[first:], expected[:len(order) - first], "the frames, in order")
        stays = {}
        for (colour, came), (_, went) in zip(changes, changes[1:]):
            stays.setdefault(colour, []).append((went - came) * 1000)
        print(f"\n  frames seen {len(changes)}; on the screen, ms: " + ", ".join(
            f"{SHOWN_MS[c]} -> {[round(s) for s in stays.get(c, [])]}" for c in SHOWN_MS))
        for colour, aimed in SHOWN_MS.items():
            self.assertGreaterEqual(len(stays.get(colour, [])), 2, f"{colour} came again")
            self.assertLessEqual(abs(statistics.median(stays[colour]) - aimed), SLACK_MS,
                                 f"{colour}'s time on the screen")
        self.finish(viewer)

    def test_frames_play_as_often_as_the_file_says_then_the_last_stays(self):
        self.write("twice.gif", gif(200, 100, [((0, 0, 200, 100), RED, 10),
                                               ((0, 0, 200, 100), GREEN, 10)], loops=1))
        viewer = self.show("twice.gif")
        order = [c for c, _ in self.changes(2.0 * SLOWER)]
        self.assertEqual(order[-1], GREEN, "the last frame stays")
        self.assertLessEqual(order.count(RED), 2, "played twice, no more")
        self.finish(viewer)
