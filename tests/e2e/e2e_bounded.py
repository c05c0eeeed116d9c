"""End-to-end: files made to freeze the viewer or to exhaust its memory. Each one opens, or fails
with the Cannot open lines, within a bounded time and memory; the window goes on answering the
mouse and writes its settings at exit as after any other run."""

import ctypes
import itertools
import os
import signal
import struct
import subprocess
import time
import unittest
import zlib
from dataclasses import dataclass
from typing import Callable, Optional

from e2e_hostile import memory_kb
from e2e_viewer import BINARY, BLACK, BLUE, GREEN, RED, SESSION, WHITE, YELLOW, ViewerCase
from xharness import SCREEN_H, SCREEN_W, Viewer, copy_viewer, process_family
import e2e_viewer

# The sanitizer build runs several times slower, and its shadow memory makes the resident size
# say nothing about the viewer's own.
SANITIZED = os.environ.get("ORVI_SANITIZE") == "1"
SLOWER = 3 if SANITIZED else 1
# The times below are the pace aimed at, printed beside what each run takes. What fails a run is
# ten times that pace: a slow and busy machine stays well within it, while the work these files
# are made to cause, were it done, would take many times as long on any machine.
HANG = 10

GREY = (128, 128, 128)
# Right button held: a wheel notch away from the user is the next picture, towards the previous.
NEXT, PREVIOUS = 4, 5

# The classic window, but on blue, where white text with a black shadow cannot be mistaken for
# the background; the colour is written in another notation than the viewer's, so a file with
# the expected bytes after the run shows the viewer wrote it at exit.
LEFT, TOP, WIDTH, HEIGHT = 0, 236, 673, 240
START_INI = f"[form]\r\nleft={LEFT}\r\ntop={TOP}\r\nwidth={WIDTH}\r\nheight={HEIGHT}\r\ncolor=$FF0000\r\n"
SAVED_INI = START_INI.replace("$FF0000", "16711680").encode()
INSIDE = (LEFT + 300, TOP + 100)
PEAK_MB = 1350


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as they are read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XConnection:
    """A connection of the test's own to the X server: pixels read and buttons pressed in a
    millisecond, where starting import or xdotool would take most of a 0.2 s bound."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        # Xlib's own handler ends the process on an X error; a failed read is retried instead.
        self._on_error = _X_ERROR_HANDLER(lambda display, event: 0)
        x11.XSetErrorHandler(self._on_error)
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot connect to {display}")
        self.root = x11.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)

    def rows(self, x, y, w, h):
        """The screen's pixels in [x, x + w) x [y, y + h) as rows of (r, g, b)."""
        image = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            return [[(0, 0, 0)] * w for _ in range(h)]
        try:
            info = image.contents
            assert info.bits_per_pixel == 32 and info.red_mask == 0xFF0000, "a 24-bit screen"
            raw = ctypes.string_at(info.data, info.bytes_per_line * h)
            return [[(raw[i + 2], raw[i + 1], raw[i])
                     for i in range(row * info.bytes_per_line, row * info.bytes_per_line + 4 * w, 4)]
                    for row in range(h)]
        finally:
            self.x11.XDestroyImage(image)

    def pixel(self, x, y):
        return self.rows(x, y, 1, 1)[0][0]

    def colours(self, x, y, w, h):
        return set(itertools.chain.from_iterable(self.rows(x, y, w, h)))

    def _sync(self):
        self.x11.XSync(self.dpy, 0)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self._sync()

    def press(self, button):
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self._sync()

    def release(self, button):
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self._sync()

    def click(self, button):
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self._sync()


# ---- Files. Each is written in pieces, so that the test stays small however large the picture.

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def small_png_image(width, height, rgb):
    """The IHDR and IDAT chunks of an 8-bit RGB picture of one colour."""
    rows = (b"\0" + bytes(rgb) * width) * height
    return (png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(rows)))


def write_texts_png(path, rgb, texts=990, text_bytes=7_900_000, width=64, height=48):
    """A small picture after `texts` compressed text chunks, each of which inflates to
    `text_bytes` zeros: a few megabytes on disk, nearly eight gigabytes for libpng to inflate
    before it reaches the pixels."""
    image = small_png_image(width, height, rgb)
    text = png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(bytes(text_bytes), 9))
    with open(path, "wb") as f:
        f.write(PNG_SIGNATURE + image[:25])  # the signature and IHDR
        for _ in range(texts):
            f.write(text)
        f.write(image[25:] + png_chunk(b"IEND", b""))


def write_deep_png(path, side, rgba16):
    """A 16-bit RGBA PNG of one colour, side x side, deflated row by row."""
    row = b"\0" + struct.pack(">4H", *rgba16) * side
    deflate = zlib.compressobj(6)
    with open(path, "wb") as f:
        f.write(PNG_SIGNATURE + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 16, 6,
                                                                0, 0, 0)))
        pending = bytearray()
        for _ in range(side):
            pending += deflate.compress(row)
            if len(pending) >= 1 << 20:
                f.write(png_chunk(b"IDAT", bytes(pending)))
                pending.clear()
        pending += deflate.flush()
        f.write(png_chunk(b"IDAT", bytes(pending)) + png_chunk(b"IEND", b""))


def write_cjpeg(path, width, height, row_at, *options):
    """A JPEG by libjpeg-turbo's cjpeg from RGB rows fed to it one at a time."""
    with open(path, "wb") as out:
        cjpeg = subprocess.Popen(["cjpeg", *options], stdin=subprocess.PIPE, stdout=out)
        try:
            cjpeg.stdin.write(b"P6\n%d %d\n255\n" % (width, height))
            for y in range(height):
                cjpeg.stdin.write(row_at(y))
            cjpeg.stdin.close()
        finally:
            if cjpeg.wait(120) != 0:
                raise RuntimeError(f"cjpeg failed on {path}")


def solid_jpeg(path, width, height, rgb, *options):
    row = bytes(rgb) * width
    write_cjpeg(path, width, height, lambda y: row, *options)


def write_rescanned_jpeg(path, side=8192, repeats=20000):
    """A progressive grey JPEG whose last scan, a refinement of the AC coefficients of about 99
    bytes, comes `repeats` times more before the end. libjpeg takes every copy (warning of an
    odd progression) and makes a pass over the whole coefficient buffer for each: djpeg still
    decodes the file, in minutes."""
    script = path + ".scans"
    with open(script, "w") as f:
        f.write("0: 0 0 0 0;\n0: 1 63 0 1;\n0: 1 63 1 0;\n")
    solid_jpeg(path, side, side, GREY, "-grayscale", "-scans", script)
    os.remove(script)
    with open(path, "rb") as f:
        data = f.read()
    end = len(data) - 2
    assert data[end:] == b"\xff\xd9", "cjpeg ends with EOI"
    # No marker can hide inside entropy-coded data, so the last SOS starts the last scan.
    scan = data[data.rfind(b"\xff\xda"):end]
    with open(path, "wb") as f:
        f.write(data[:end] + scan * repeats + data[end:])
    return len(scan)


class _Bits:
    """The entropy-coded bytes of a scan: bits most significant first, 0xFF stuffed."""

    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.value = (self.value << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                if self.value == 0xFF:
                    self.out.append(0)
                self.value = self.count = 0

    def zeros(self, count):
        while count and self.count:
            self.put(0, 1)
            count -= 1
        self.out += bytes(count // 8)
        self.put(0, count % 8)

    def end(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def _segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def _huffman(table_class, symbols):
    """A DHT segment giving the n-th symbol a code of n bits, 0, 10, 110, ..., and the codes as
    (bits, length) by symbol. The first symbol's code is a single 0 bit."""
    counts = [0] * 16
    codes, code = {}, 0
    for length, symbol in enumerate(symbols, start=1):
        counts[length - 1] = 1
        codes[symbol] = (code, length)
        code = (code + 1) << 1
    payload = bytes([table_class << 4]) + bytes(counts) + bytes(symbols)
    return _segment(0xC4, payload), codes


def write_progressive_jpeg(path, side, ycc):
    """A progressive 4:4:4 JPEG of one colour, side x side, written here: a scan of DC values
    and one of end-of-block runs a component. cjpeg would hold every coefficient of the picture
    to write it; this way the file comes in a moment, a few megabytes for 16384 x 16384."""
    blocks = (side // 8) ** 2
    dc = [v - 128 for v in ycc]  # quantized by 8, a DC of 8 (v - 128) decodes to v exactly
    categories = sorted({abs(v).bit_length() for v in dc} - {0})
    dc_table, dc_codes = _huffman(0, [0] + categories)
    longest = 32767  # an EOB14 run with all fourteen extra bits set
    whole, rest = divmod(blocks, longest)
    rest_bits = rest.bit_length() - 1
    ac_table, ac_codes = _huffman(1, sorted({0xE0, max(rest_bits, 0) << 4}, reverse=True))

    bits = _Bits()
    for v in dc:
        category = abs(v).bit_length()
        bits.put(*dc_codes[category])
        bits.put(v if v >= 0 else v + (1 << category) - 1, category)
    # Every later block repeats the DC of the one before: a difference of 0, a single 0 bit.
    bits.zeros(3 * (blocks - 1))
    dc_scan = (_segment(0xDA, bytes([3, 1, 0, 2, 0, 3, 0, 0, 0, 0])) + bits.end())

    ac_scans = b""
    for component in (1, 2, 3):
        bits = _Bits()
        for _ in range(whole):
            bits.put(*ac_codes[0xE0])
            bits.put(longest - (1 << 14), 14)
        if rest:
            bits.put(*ac_codes[rest_bits << 4])
            bits.put(rest - (1 << rest_bits), rest_bits)
        ac_scans += _segment(0xDA, bytes([1, component, 0, 1, 63, 0])) + bits.end()

    frame = struct.pack(">BHHB", 8, side, side, 3) + bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0])
    with open(path, "wb") as f:
        f.write(b"\xff\xd8" + _segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
                + _segment(0xDB, bytes([0]) + bytes([8]) * 64) + _segment(0xC2, frame)
                + dc_table + ac_table + dc_scan + ac_scans + b"\xff\xd9")


def ycc_to_rgb(y, cb, cr):
    clamp = lambda v: max(0, min(255, round(v)))
    return (clamp(y + 1.402 * (cr - 128)),
            clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
            clamp(y + 1.772 * (cb - 128)))


def exif_orientation(value):
    """An APP1 segment whose only EXIF entry is the orientation."""
    tiff = (b"MM\0\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
            + struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0))
    return _segment(0xE1, b"Exif\0\0" + tiff)


def write_turned_jpeg(path, width, height, band=256):
    """Green, with a band along the bottom edge red on the left half and yellow on the right,
    marked to be turned clockwise: turned, the red half of the band runs down the left edge from
    the top-left corner; shown as stored, or flipped, that corner is green or yellow."""
    plain = bytes(GREEN) * width
    banded = bytes(RED) * (width // 2) + bytes(YELLOW) * (width - width // 2)
    write_cjpeg(path, width, height, lambda y: banded if y >= height - band else plain,
                "-quality", "90")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:2] + exif_orientation(6) + data[2:])


def write_tiny_paths_svg(path, count=1_000_000):
    """A 10 x 10 drawing of a million paths of a few bytes each: 24 MB of text, for Qt SVG a
    node and a painted path each, gigabytes together."""
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">\n')
        for i in range(count):
            f.write(f'<path d="M{i % 100 / 10} {i // 100 % 100 / 10}h.1"/>\n')
        f.write("</svg>\n")


def shortcut_bytes(target):
    """A shell link in the layout of the unit tests' ShortcutWriter, but with the link info's
    header without Unicode fields: the target is only stored once, in 8-bit characters."""
    clsid = bytes([0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46])
    header = struct.pack("<I16sI", 0x4C, clsid, 0x2).ljust(0x4C, b"\0")  # has link info
    volume = struct.pack("<IIII", 0x11, 3, 0x12345678, 0x10) + b"\0"
    base_at = 0x1C + len(volume)
    path = target + b"\0"
    suffix_at = base_at + len(path)
    info = struct.pack("<7I", suffix_at + 1, 0x1C, 1, 0x1C, base_at, 0, suffix_at)
    return header + info + volume + path + b"\0" + struct.pack("<I", 0)


def long_target(folder, length):
    """A path of `length` bytes: nested folders under `folder` down to a picture."""
    name = b"picture.png"
    nested = b"a-folder-with-a-long-name/"
    room = length - len(folder) - len(name)
    return folder + (nested * (room // len(nested) + 1))[:room] + name


def write_long_shortcut(path, length):
    """A shortcut next to `path`'s folder whose target path is `length` bytes long."""
    with open(path, "wb") as f:
        f.write(shortcut_bytes(long_target(os.fsencode(os.path.dirname(path)) + b"/", length)))


# ---- The cases.

def near(colour, expected, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(colour, expected))


def peak_mb(viewer):
    try:
        return memory_kb(viewer.proc.pid, "VmHWM") // 1024
    except OSError:
        return None


def processor_seconds(viewer):
    """The processor time the viewer has used so far."""
    with open(f"/proc/{viewer.proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class BoundedCase(ViewerCase):
    def setUp(self):
        super().setUp()
        self.x = XConnection(SESSION.display)
        self.addCleanup(self.x.close)

    def start(self, *args):
        """Starts the viewer as ViewerCase.open does, but returns at once with the time of the
        start, so that the wait for its window is measured here."""
        binary = self.path("orvi")
        if not os.path.exists(binary):
            copy_viewer(BINARY, binary)
        with open(self.path("orvi.ini"), "w", newline="") as f:
            f.write(START_INI)
        with open(self.path("stderr.log"), "ab") as log:
            started = time.monotonic()
            proc = subprocess.Popen([binary, *args], env=SESSION.env,
                                    stdout=subprocess.DEVNULL, stderr=log)
        viewer = Viewer.__new__(Viewer)
        viewer.session, viewer.proc, viewer.wid = SESSION, proc, None
        self.viewers.append(viewer)
        return viewer, started

    def showing(self, picture):
        """"picture" when the window shows the picture's colours at its points (relative to the
        window), "lines" when its top-left corner shows white text with a black shadow on the
        blue background, None while neither: before the window is mapped the screen is black."""
        if picture and all(near(self.x.pixel(LEFT + x, TOP + y), colour)
                           for (x, y), colour in picture.items()):
            return "picture"
        if (self.x.pixel(LEFT + WIDTH - 5, TOP + HEIGHT - 5) == BLUE
                and {WHITE, BLACK} <= self.x.colours(LEFT, TOP, 400, 20)):
            return "lines"
        return None

    @staticmethod
    def wait_until(check, since, cap):
        """check()'s first true answer and the seconds from `since` to it; (None, cap) when it
        gave none for `cap` seconds."""
        while True:
            answer = check()
            elapsed = time.monotonic() - since
            if answer:
                return answer, elapsed
            if elapsed > cap:
                return None, elapsed
            time.sleep(0.005)

    def close_timed(self, viewer, cap):
        """The three-button chord as close_by_chord makes it. The exit code and the seconds from
        the chord's last release to the end of the process; (None, None) past `cap`."""
        self.x.move(*INSIDE)
        for button in (1, 2, 3):
            time.sleep(0.08)
            self.x.press(button)
        time.sleep(0.08)
        self.x.release(2)
        chorded = time.monotonic()
        try:
            code, seconds = viewer.proc.wait(cap), time.monotonic() - chorded
        except subprocess.TimeoutExpired:
            code, seconds = None, None
        self.x.release(1)
        self.x.release(3)
        return code, seconds

    def assert_closes_and_saves(self, viewer, within=2.0, report=None):
        """Closes by the chord, aimed to end the viewer `within` seconds."""
        cap = HANG * within * SLOWER
        code, seconds = self.close_timed(viewer, cap)
        if report is not None:
            report.append(f"exit {code} after "
                          f"{f'more than {cap}' if seconds is None else f'{seconds:.2f}'} s "
                          f"(aimed at {within * SLOWER})")
        self.assertEqual(code, 0, f"the viewer ended normally within {cap} s of the close chord")
        with open(self.path("orvi.ini"), "rb") as f:
            self.assertEqual(f.read(), SAVED_INI)


@dataclass
class Row:
    name: str
    make: Callable[[str], object]
    # The colours the window shows at these points when the picture opens; None: it cannot.
    picture: Optional[dict]
    # Seconds aimed at from the start to the picture or the lines; None: only memory is bounded.
    seconds: Optional[float] = None
    # Peak resident megabytes while it is shown; None: not bounded.
    peak_mb: Optional[int] = None
    # The Cannot open lines are as good an answer as the picture.
    refusal_ok: bool = True


PROGRESSIVE_YCC = (100, 100, 200)


class HostileFiles(BoundedCase):
    ROWS = [
        Row("rescanned.jpg", write_rescanned_jpeg, {(5, 5): GREY, (300, 120): GREY}, seconds=2),
        Row("long-target.lnk", lambda p: write_long_shortcut(p, 20 << 20), None, seconds=1,
            peak_mb=60),
        Row("texts.png", lambda p: write_texts_png(p, GREEN), {(5, 5): GREEN, (40, 40): GREEN},
            seconds=1),
        Row("deep.png", lambda p: write_deep_png(p, 16384, (65535, 0, 0, 65535)),
            {(5, 5): RED, (300, 120): RED}, peak_mb=PEAK_MB),
        Row("progressive.jpg", lambda p: write_progressive_jpeg(p, 16384, PROGRESSIVE_YCC),
            {(5, 5): ycc_to_rgb(*PROGRESSIVE_YCC), (300, 120): ycc_to_rgb(*PROGRESSIVE_YCC)},
            peak_mb=PEAK_MB),
        Row("turned.jpg", lambda p: write_turned_jpeg(p, 16384, 16000),
            {(5, 5): RED, (5, 200): RED, (600, 120): GREEN}, peak_mb=PEAK_MB, refusal_ok=False),
        Row("paths.svg", write_tiny_paths_svg, None, seconds=1),
    ]
    # Only memory is bounded for the large pictures, but a decode that long is a hang: they take
    # seconds, a minute on a slow and busy machine.
    MEMORY_ROW_CAP = 240

    def test_each_file_shows_in_bounded_time_and_memory_and_the_chord_closes(self):
        report = []
        try:
            for row in self.ROWS:
                with self.subTest(row.name):
                    self.check_row(row, report)
        finally:
            print("\n" + "\n".join(report))

    def check_row(self, row, report):
        path = self.path(row.name)
        row.make(path)
        viewer = None
        figures = [row.name]
        try:
            viewer, started = self.start(path)
            cap = (HANG * row.seconds if row.seconds else self.MEMORY_ROW_CAP) * SLOWER
            shown, seconds = self.wait_until(lambda: self.showing(row.picture), started, cap)
            # Read once the viewer is quiet after the first paint, so that work just after it
            # counts too; the high-water mark keeps whatever the decode took before.
            SESSION.wait_until_quiet([viewer.proc.pid], cap)
            peak = peak_mb(viewer)
            aim = f" (aimed at {row.seconds * SLOWER})" if row.seconds else ""
            figures.append(f"{shown or 'nothing shown'} after {seconds:.1f} s{aim}, "
                           f"peak {peak} MB")
            self.assertIsNotNone(shown, f"neither the picture nor the lines within {cap} s")
            if row.picture is None:
                self.assertEqual(shown, "lines")
            if not row.refusal_ok:
                self.assertEqual(shown, "picture")
            # A picture refused is an answer in itself, whatever the attempt cost; the lines of a
            # file that cannot open are the answer and are bounded like a picture.
            if row.peak_mb and not SANITIZED and (shown == "picture" or row.picture is None):
                self.assertLessEqual(peak, row.peak_mb, "peak resident megabytes")
            self.assert_closes_and_saves(viewer, report=figures)
        finally:
            report.append(f"{figures[0]}: " + ", ".join(figures[1:]))
            if viewer:
                viewer.close()
            os.remove(path)


class BombNextDoor(BoundedCase):
    """a.png red, b.jpg the rescanned bomb, c.png green: a.png opened, its neighbours b.jpg and
    c.png are read ahead, the bomb first, unless it is refused as too large to read ahead."""

    # Processor seconds the viewer spends once a.png is shown that tell it is at work on the
    # bomb, which would take it several times as long.
    AT_WORK = 0.05

    def setUp(self):
        super().setUp()
        for name, rgb in (("a.png", RED), ("c.png", GREEN)):
            with open(self.path(name), "wb") as f:
                f.write(PNG_SIGNATURE + small_png_image(64, 48, rgb) + png_chunk(b"IEND", b""))
        write_rescanned_jpeg(self.path("b.jpg"))
        # The viewer is not quiet while it reads the bomb ahead, which is the point here: the
        # cases wait for what they see.
        SESSION.wait_for_quiet = False
        self.addCleanup(setattr, SESSION, "wait_for_quiet", True)

    def open_beside_the_bomb(self):
        """The viewer on a.png, once it is at work on the bomb (True) or has done with it
        (False: refused as a neighbour too large to read ahead)."""
        viewer = self.open(self.path("a.png"), ini=START_INI)
        shown, _ = self.wait_until(lambda: self.showing({(5, 5): RED}) == "picture",
                                   time.monotonic(), SESSION.TIMEOUT)
        self.assertTrue(shown, "a.png on the screen")
        # Once a.png is shown, its neighbours are what the viewer works on, the bomb first.
        before = processor_seconds(viewer)
        while processor_seconds(viewer) - before < self.AT_WORK:
            if SESSION.wait_until_quiet([viewer.proc.pid], 0.1):
                return viewer, False
        return viewer, True

    def test_step_to_the_other_small_picture_shows_it_at_once(self):
        # The step is not to wait for the bomb: it takes a small part of the time the viewer
        # still spends on it, however fast the machine.
        viewer, at_work = self.open_beside_the_bomb()
        self.x.move(*INSIDE)
        self.x.press(3)
        time.sleep(0.1)
        self.x.click(PREVIOUS)
        stepped = time.monotonic()
        cap = HANG * 0.2 * SLOWER
        shown, seconds = self.wait_until(
            lambda: self.showing({(5, 5): GREEN, (40, 40): GREEN}) == "picture", stepped, cap)
        self.x.release(3)
        SESSION.wait_until_quiet([viewer.proc.pid])
        bomb = time.monotonic() - stepped
        print(f"\nstep beside the bomb: c.png {'shown' if shown else 'not shown'} after "
              f"{seconds:.2f} s (aimed at {0.2 * SLOWER}); " +
              (f"the bomb read ahead for {bomb:.2f} s after the step" if at_work else
               "the bomb not read ahead"))
        self.assertTrue(shown, f"c.png on the screen within {cap} s of the step")
        if at_work:
            self.assertLess(seconds, bomb / 2, "seconds from the wheel notch to c.png, beside "
                                               "the seconds the bomb took after it")
        self.assert_closes_and_saves(viewer)

    def test_close_chord_ends_the_program_at_once(self):
        viewer, _ = self.open_beside_the_bomb()
        report = []
        try:
            self.assert_closes_and_saves(viewer, within=1.0, report=report)
        finally:
            print("\nclose beside the bomb: " + "".join(report))


class FastWheel(BoundedCase):
    # Not 20: 800 notches would then come back to the first picture, which a viewer that
    # dropped every step would also show. 800 = 38 x 21 + 2: the steps end on p02, a large one.
    FILES = 21
    NOTCHES = 800

    def colours(self):
        """Distinct plain colours, none of them the window's blue, white or black."""
        levels = (0, 128, 255)
        return [c for c in itertools.product(levels, repeat=3)
                if c not in (BLUE, WHITE, BLACK)][:self.FILES]

    def test_last_of_800_quick_steps_is_shown_without_the_pictures_passed_over(self):
        colours = self.colours()
        for i, rgb in enumerate(colours):
            # Large and small by turns, the large ones where the steps start and end.
            size = (6000, 4000) if i % 2 == 0 else (64, 48)
            solid_jpeg(self.path(f"p{i:02}.jpg"), *size, rgb)
        last = colours[self.NOTCHES % self.FILES]
        viewer = self.open(self.path("p00.jpg"), ini=START_INI)
        picture = lambda rgb: {(5, 5): rgb, (40, 40): rgb, (300, 120): rgb}
        shown, _ = self.wait_until(lambda: self.showing(picture(colours[0])) == "picture",
                                   time.monotonic(), SESSION.TIMEOUT)
        self.assertTrue(shown, "p00.jpg on the screen")
        SESSION.xdotool("mousemove", *INSIDE)
        SESSION.xdotool("mousedown", 3)
        SESSION.xdotool("click", "--repeat", self.NOTCHES, "--delay", 2, NEXT)
        wheeled = time.monotonic()
        # The last step's picture comes within the cap, and the viewer is then done; one that
        # decoded each picture stepped over would still be at work long after it. Its picture is
        # looked for, not taken from the screen once the viewer seems quiet: on a machine of many
        # processors the viewer's last few milliseconds of work can fall between the looks that
        # find it quiet.
        cap = HANG * 1.0 * SLOWER
        shown, seconds = self.wait_until(lambda: self.showing(picture(last)), wheeled, cap)
        done = SESSION.wait_until_quiet([viewer.proc.pid], cap)
        SESSION.xdotool("mouseup", 3)
        print(f"\n{self.NOTCHES} quick steps: the viewer showing "
              f"{shown or 'neither picture nor lines'} {seconds:.2f} s after the last notch "
              f"(aimed at {1.0 * SLOWER}), " + ("then done" if done else f"at work after {cap} s"))
        self.assertEqual(shown, "picture", f"the last step's picture within {cap} s")
        self.assertTrue(done, f"the viewer done with the steps within {cap} s")
        self.assert_closes_and_saves(viewer)


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def decoder_state(pid):
    """The state letter of a decoder process (T while it is stopped), None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def let_go(pid):
    """A process held stopped goes on, unless it has ended."""
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


class FittedDrawing(BoundedCase):
    """A drawing shown fitted is rendered anew at the window's size by a decoder process of its
    own. Here that process is held stopped: a window that waited for it would take no input until
    the decoder's time ran out and it was given up."""

    # Drawings of 16:9, which fitted fill the whole screen.
    SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="90">'
           '<rect width="160" height="90" fill="{}"/></svg>')

    def waiting_decoder(self, viewer):
        """The decoder process the viewer started to wait for its next picture, which the next
        rendering of a fitted drawing takes."""
        SESSION.wait_until_quiet([viewer.proc.pid])
        decoders = [pid for pid in process_family([viewer.proc.pid]) if pid != viewer.proc.pid
                    and decoder_state(pid) == "S" and command_name(pid) == "orvi-decode"]
        self.assertEqual(len(decoders), 1, "one decoder waiting for the next picture")
        return decoders[0]

    def answer(self, decoder):
        """"lines" once the window shows the second drawing with the information lines over it,
        "given up" once the held decoder is no longer held (it was ended for taking too long),
        None while neither."""
        if decoder_state(decoder) != "T":
            return "given up"
        if (near(self.x.pixel(SCREEN_W - 5, SCREEN_H - 5), GREEN)
                and {WHITE, BLACK} <= self.x.colours(0, 0, 400, 20)):
            return "lines"
        return None

    def test_window_takes_input_while_the_fitted_rendering_is_held(self):
        for name, colour in (("a.svg", "#ff0000"), ("b.svg", "#00ff00")):
            with open(self.path(name), "w") as f:
                f.write(self.SVG.format(colour))
        viewer = self.open(self.path("a.svg"), ini=START_INI)
        self.x.move(*INSIDE)
        for _ in range(2):
            self.x.click(2)
            time.sleep(0.06)
        # Fitted and rendered at the maximized window's size; b.svg is read ahead meanwhile.
        decoder = self.waiting_decoder(viewer)
        self.assertTrue(near(self.x.pixel(SCREEN_W - 5, SCREEN_H - 5), RED), "a.svg fitted")
        os.kill(decoder, signal.SIGSTOP)
        self.addCleanup(let_go, decoder)
        # The step to b.svg, whose rendering at the window's size takes the held decoder; then
        # the information lines' chord, left and right held and one let go.
        self.x.press(3)
        time.sleep(0.1)
        self.x.click(NEXT)
        self.x.release(3)
        time.sleep(0.1)
        self.x.press(1)
        self.x.press(3)
        self.x.release(3)
        self.x.release(1)
        asked = time.monotonic()
        shown, seconds = self.wait_until(lambda: self.answer(decoder), asked, SESSION.TIMEOUT)
        print(f"\nfitted drawing, its rendering held: {shown} after {seconds:.2f} s")
        self.assertEqual(shown, "lines", "the window answers the chord while the rendering of "
                                         "the drawing stepped to is held")
        # Let go of, it goes on with the rendering, which the chord leaves unfinished.
        let_go(decoder)
        cap = HANG * 1.0 * SLOWER
        code, seconds = self.close_timed(viewer, cap)
        print(f"close during the rendering: exit {code} after "
              f"{f'more than {cap}' if seconds is None else f'{seconds:.2f}'} s")
        self.assertEqual(code, 0, f"the viewer ended normally within {cap} s of the close chord")

if __name__ == "__main__":
    unittest.main()
