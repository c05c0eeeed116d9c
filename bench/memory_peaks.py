"""Peak resident memory of the viewer and of the decoder processes it starts while it opens one
big picture, per format, on a virtual display. Columns: whether the picture opened (the viewer
maps pixel memory of its size when the run ends); in MiB the picture's pixels (4 x W x H; the
SVG's own 10 x 10), the viewer's VmHWM and the largest decoder VmHWM; the decoders seen (the one
started in advance for a next picture among them); an estimate of the two peaks together, added
less the shared pixel memory both count (the smaller of their highest RssShmem), and its ratio
to the pixels; the seconds watched. /proc is read every 5 ms, so a peak reached in a decoder's
last milliseconds before the viewer ends it may be missed.

    memory_peaks.py [BUILD] [--side N] [--only TEXT]
        BUILD: the build folder (build/test); --side: the pictures' width and height (8000);
        --only: the formats whose label holds TEXT (all)

The pictures are made once with ImageMagick's convert and cjxl and kept in /tmp/peaks, each in a
folder of its own so that the viewer has no neighbour to read ahead. The viewer and its decoder
run from a copy in /tmp/peaks/bin, where the settings file the copy keeps beside itself starts
absent every time; HOME is a fresh folder for each picture."""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

ARGS = argparse.ArgumentParser()
ARGS.add_argument("build", nargs="?",
                  default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                       "build", "test"))
ARGS.add_argument("--side", type=int, default=8000)
ARGS.add_argument("--only", default="")
OPTIONS = ARGS.parse_args()
CACHE = "/tmp/peaks"
BIN = os.path.join(CACHE, "bin")
VIEWER = "orvi"
# The full decoder program and the small one for JPEG, PNG and TGA.
DECODERS = ("orvi-decode", "orvi-decode-own")
POLL = 0.005  # seconds between two looks at /proc
QUIET = 1.0  # seconds without a working decoder, after one has ended, that end a run
LIMIT = 120.0  # seconds a run lasts at most
MIB = 1 << 20
# A picture that opened keeps its pixels in this memory; one that failed shows Cannot open lines.
PIXELS_MEMFD = "/memfd:orvi-pixels"
SVG_SIDE = 10
SVG_COMMENT = 30 * 1000 * 1000
MAKE_ENV = os.environ | {"MAGICK_THREAD_LIMIT": "1"}  # one core for ImageMagick


def convert(*args):
    """A maker that converts the base picture with the given options."""
    return lambda base, target: run("convert", base, *args, target)


def cjxl(base, target):
    """JPEG XL from an 8-bit PNG of the base picture, which cjxl reads."""
    png = target + ".png"
    run("convert", base, "-depth", "8", png)
    run("cjxl", png, target, "-d", "1", "-e", "3", "--num_threads=1")
    os.remove(png)


def svg(_base, target):
    """A 10 x 10 drawing whose text is mostly one XML comment."""
    with open(target, "w") as out:
        out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{SVG_SIDE}" '
                  f'height="{SVG_SIDE}">\n<!-- {"comment " * (SVG_COMMENT // 8)} -->\n'
                  f'<rect width="{SVG_SIDE}" height="{SVG_SIDE}" fill="#c03"/>\n</svg>\n')


def svg_paths(count):
    """A 10 x 10 drawing of `count` tiny paths: a short text, a node and a painted path each."""
    def make(_base, target):
        with open(target, "w") as out:
            out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{SVG_SIDE}" '
                      f'height="{SVG_SIDE}">\n')
            for i in range(count):
                out.write(f'<path d="M{i % 100 / 10} {i // 100 % 100 / 10}h.1"/>\n')
            out.write("</svg>\n")
    return make


EIGHT_BIT = ("-depth", "8")
STRIPS = ("-compress", "zip", "-define", "tiff:rows-per-strip=64")
# Each format: its label, the folder it is kept in, the file's name, and its maker.
FORMATS = [
    ("baseline JPEG", "baseline", "picture.jpg", convert(*EIGHT_BIT, "-quality", "90")),
    ("progressive JPEG", "progressive", "picture.jpg",
     convert(*EIGHT_BIT, "-quality", "90", "-interlace", "JPEG")),
    ("PNG", "png", "picture.png", convert(*EIGHT_BIT)),
    ("TIFF 8-bit deflate", "tiff8", "picture.tif", convert(*EIGHT_BIT, *STRIPS)),
    ("TIFF 16-bit deflate", "tiff16", "picture.tif", convert("-depth", "16", *STRIPS)),
    ("TIFF orientation 6", "tiff-rotated", "picture.tif",
     convert(*EIGHT_BIT, *STRIPS, "-orient", "RightTop")),
    ("HEIC", "heic", "picture.heic", convert(*EIGHT_BIT, "-quality", "80")),
    ("AVIF", "avif", "picture.avif", convert(*EIGHT_BIT, "-quality", "80")),
    ("JPEG XL", "jxl", "picture.jxl", cjxl),
    ("SVG 10x10, 30 MB comment", "svg", "picture.svg", svg),
    # The most elements a drawing may have, the drawing's root among them, and far more.
    ("SVG 10x10, 131,071 paths", "svg-paths-cap", "picture.svg", svg_paths(131_071)),
    ("SVG 10x10, a million paths", "svg-paths", "picture.svg", svg_paths(1_000_000)),
]


def run(*command):
    """Runs a maker's command at the lowest priority."""
    subprocess.run(["nice", "-n", "19", *command], check=True, env=MAKE_ENV)


def picture(side, folder, name, make):
    """The picture's path, made first if it is not kept yet."""
    kept = os.path.join(CACHE, str(side))
    path = os.path.join(kept, folder, name)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        base = os.path.join(kept, "base.png")
        if not os.path.exists(base):
            print(f"making a {side} x {side} plasma, once", flush=True)
            made(base, lambda draft: run("convert", "-seed", "1", "-size", f"{side}x{side}",
                                         "plasma:fractal", "-depth", "16", draft))
        print(f"making {path}", flush=True)
        made(path, lambda draft: make(base, draft))
    return path


def made(path, make):
    """Makes path under another name first, so that a make cut short leaves no file kept."""
    folder, name = os.path.split(path)
    draft = os.path.join(folder, "draft." + name)
    make(draft)
    os.rename(draft, path)


def processes():
    """Every process's parent, command name and CPU ticks so far, by pid."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        found[int(entry)] = (int(fields[1]), name, int(fields[11]) + int(fields[12]))
    return found


def family(root, table):
    """Root and its descendants' pids."""
    members, frontier = [root], [root]
    while frontier:
        frontier = [pid for pid, (parent, _, _) in table.items() if parent in frontier]
        members += frontier
    return members


def memory(pid):
    """VmHWM and RssShmem of a process in kB; None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            values = dict(line.split(":", 1) for line in status)
        return int(values["VmHWM"].split()[0]), int(values["RssShmem"].split()[0])
    except (OSError, KeyError):
        return None


def watch(viewer):
    """Each process's name, highest VmHWM and highest RssShmem (kB), by pid, until no decoder has
    worked for QUIET seconds after one ended, or LIMIT."""
    peaks, working = {}, {}
    start = last_change = time.monotonic()
    ended = False
    while viewer.poll() is None and time.monotonic() - start < LIMIT:
        table = processes()
        members = family(viewer.pid, table)
        for pid in members:
            figures = memory(pid)
            if figures:
                name, hwm, shmem = peaks.get(pid, (table[pid][1], 0, 0))
                peaks[pid] = (name, max(hwm, figures[0]), max(shmem, figures[1]))
        # A decoder waiting for the next picture is alive but uses no CPU.
        decoders = {pid: table[pid][2] for pid in members if table[pid][1] in DECODERS}
        now = time.monotonic()
        if decoders != working:
            ended = ended or bool(working.keys() - decoders.keys())
            working, last_change = decoders, now
        elif ended and now - last_change >= QUIET:
            break
        time.sleep(POLL)
    return peaks


def pixel_memory(pid):
    """Bytes of picture memory (the memfd the decoder writes into) the process maps."""
    total = 0
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            if PIXELS_MEMFD in line:
                start, end = (int(address, 16) for address in line.split()[0].split("-"))
                total += end - start
    return total


def stop(process):
    """Ends a process started here: SIGTERM, then SIGKILL after 2 s."""
    process.terminate()
    try:
        process.wait(2)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def measure(display, path, pixels):
    """The viewer's peaks, those of each of its decoders, the seconds watched, whether the picture
    opened and whether the viewer still ran."""
    home = tempfile.mkdtemp(prefix="home.", dir=CACHE)
    viewer = None
    try:
        settings = os.path.join(BIN, VIEWER + ".ini")
        if os.path.exists(settings):
            os.remove(settings)
        viewer = subprocess.Popen([os.path.join(BIN, VIEWER), path],
                                  env=os.environ | {"DISPLAY": display, "HOME": home},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = time.monotonic()
        peaks = watch(viewer)
        seconds = time.monotonic() - started
        alive = viewer.poll() is None
        opened = alive and pixel_memory(viewer.pid) >= pixels
        decoders = [peak for peak in peaks.values() if peak[0] in DECODERS]
        return peaks.get(viewer.pid, ("", 0, 0)), decoders, seconds, opened, alive
    finally:
        if viewer:
            stop(viewer)
        shutil.rmtree(home)


def row(label, pixels, viewer, decoders, seconds, opened, alive):
    """A line of the table, in MiB; the decoder is the one with the highest VmHWM."""
    _, viewer_hwm, viewer_shmem = viewer
    _, decoder_hwm, decoder_shmem = max(decoders, key=lambda peak: peak[1], default=("", 0, 0))
    together = (viewer_hwm + decoder_hwm - min(viewer_shmem, decoder_shmem)) * 1024
    state = "yes" if opened else ("no" if alive else "exited")
    return (f"{label:<26} {state:>6} {pixels / MIB:>9.1f} {viewer_hwm / 1024:>9.1f} "
            f"{decoder_hwm / 1024:>9.1f} {len(decoders):>4} {together / MIB:>9.1f} "
            f"{together / pixels:>9.2f} {seconds:>6.1f}")


def main():
    side = OPTIONS.side
    shutil.rmtree(BIN, ignore_errors=True)
    os.makedirs(BIN)
    for program in (VIEWER, *DECODERS):
        shutil.copy2(os.path.join(OPTIONS.build, "src", program), BIN)
    formats = [f for f in FORMATS if OPTIONS.only in f[0]]
    paths = [picture(side, folder, name, make) for _, folder, name, make in formats]
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1920x1080x24"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        display = ":" + xvfb.stdout.readline().strip()
        if display == ":":
            raise SystemExit("Xvfb did not start")
        print(f"{'format':<26} {'opened':>6} {'pixels':>9} {'viewer':>9} {'decoder':>9} "
              f"{'dec.':>4} {'together':>9} {'ratio':>9} {'s':>6}")
        for (label, _, _, _), path in zip(formats, paths):
            w, h = (SVG_SIDE, SVG_SIDE) if path.endswith(".svg") else (side, side)
            print(row(label, 4 * w * h, *measure(display, path, 4 * w * h)), flush=True)
    finally:
        stop(xvfb)


if __name__ == "__main__":
    main()
