"""Orvi's Windows build under wine beside its Linux build, on one virtual display, in one run.

    wine_side_by_side.py [--linux BUILD] [--exe ORVI.EXE] [--probe FIRSTPAINT]
                         [--prefix WINEPREFIX] [--runs N] [--part all|speed|colour]

How it is measured: bench/firstpaint times each start as bench/side_by_side.py does, from the
process start (or from the step's input, sent through XTEST) to the moment the X server reports
the drawing that put the picture's marker pixels on the screen. Both builds open in a 1280 x 800
window at the screen's corner, from a copy of the executable with the same settings file beside it.
  first paint  of each 6000 x 4000 bench JPEG, and of a 64 x 64 JPEG started the same way just
               before it in the same round; the cost of the large picture is the difference, taken
               round by round, so that wine's own start-up (and Qt's) falls out.
  step         the right button held and one wheel notch, onto the folder's next 6000 x 4000 JPEG,
               sent once the viewer and its decoder processes have used no processor time for a
               quarter of a second after the first paint: the neighbour's read-ahead is done.
  colour       JPEGs and PNGs tagged Adobe RGB, Display P3 and ProPhoto RGB (bands of colours, at
               their own size in the window), each build's window read from the screen once it and
               the X server are quiet: the most a channel of a pixel differs between the builds,
               and how far each is off the profile's own conversion in the bands' middles.
Each round runs every case of one build, then of the other, so that a slow spell of the machine
falls on both; each build's turn begins with an uncounted start of the small picture (the first
wine start after a Linux program's window takes some hundreds of milliseconds longer), and a first
round warms the file cache and wine's own services and is not counted.
Figures are medians with the min-max spread, in milliseconds. Wine gets a prefix of its own, made
on the first run, so the tests' prefix and its server are left alone."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].strip())
ARGS.add_argument("--linux", default=os.path.join(ROOT, "build", "bench"))
ARGS.add_argument("--exe", default=os.path.join(ROOT, "build", "win32", "orvi.exe"))
ARGS.add_argument("--probe", default=os.path.join(ROOT, "build", "bench", "bench", "firstpaint"),
                  help="this tree's firstpaint, whichever Linux build is measured")
ARGS.add_argument("--prefix", default=os.path.join(ROOT, "build", "wine-bench-prefix"))
ARGS.add_argument("--runs", type=int, default=11, help="rounds counted")
ARGS.add_argument("--part", choices=("all", "speed", "colour"), default="all")
OPTIONS = ARGS.parse_args()
os.environ["ORVI_WINEPREFIX"] = os.path.abspath(OPTIONS.prefix)
sys.path[:0] = [os.path.join(ROOT, "tests", "e2e"), os.path.join(ROOT, "tests", "e2e_win32")]

from profiled_pictures import band_centres, profiled_jpeg, profiled_png, to_srgb  # noqa: E402
from wineharness import WineSession, WineViewer, windows_path  # noqa: E402
from xharness import Viewer, copy_viewer  # noqa: E402

FIRSTPAINT = OPTIONS.probe
MARK_A, MARK_B = "FF00FF", "00FFFF"
# As in side_by_side.py; the small picture, all marker, has 4,096 at its own size.
MARK_PIXELS = "2500"
STEP = ["--quiet", "--step", MARK_B, "mousemove 600 400", "press:3 click:5 release:3"]
# Bands of colours of each profile's space, shown at their own size in the window: saturated ones
# that ProPhoto and Display P3 put outside sRGB, and quieter ones inside it.
BANDS = [(200, 100, 50), (30, 160, 90), (250, 20, 20), (20, 250, 20), (20, 20, 250),
         (128, 128, 128), (240, 230, 140), (60, 40, 120)]
PROFILED_SIZE = (480, 320)
LARGE = {"6000x4000 JPEG (fine)": "jpeg6000x4000-fine",
         "6000x4000 JPEG (smooth)": "jpeg6000x4000-smooth"}


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def marked(stem, target, colour):
    """The bench picture with a marker block in its top-left corner, visible at any zoom."""
    source = os.path.join(tempfile.gettempdir(), f"orvi-bench-{stem}-0.jpg")
    convert(source, "-fill", "#" + colour, "-draw", "rectangle 0,0 639,479", "-quality", "90",
            target)


def builds(folder):
    """Each build copied into a folder of its own with the same settings beside it: how to start
    it on a picture."""
    commands = {}
    for name, exe in (("Linux", "orvi"), ("Windows", "orvi.exe")):
        place = os.path.join(folder, name)
        os.makedirs(place)
        with open(os.path.join(place, "orvi.ini"), "w", newline="") as f:
            f.write("[form]\r\nleft=0\r\ntop=0\r\nwidth=1280\r\nheight=800\r\ncolor=0\r\n")
        commands[name] = os.path.join(place, exe)
    copy_viewer(os.path.join(OPTIONS.linux, "src", "orvi"), commands["Linux"])
    shutil.copy2(OPTIONS.exe, commands["Windows"])
    return {"Linux": lambda picture: [commands["Linux"], picture],
            "Windows": lambda picture: ["wine", commands["Windows"], windows_path(picture)]}


def firstpaint(env, command, step):
    """firstpaint's figures for one start: first paint[, step], peak MB; None if it failed."""
    # The X server has freed the last viewer's windows before the next one starts.
    time.sleep(0.5)
    with tempfile.TemporaryFile() as out:
        # A file, not a pipe: wine's processes would hold a pipe open after the viewer ends.
        run = subprocess.Popen([FIRSTPAINT, MARK_A, MARK_PIXELS, *(STEP if step else []), "--",
                                *command], env=env, stdout=out, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        try:
            code = run.wait(90)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
            return None
        out.seek(0)
        lines = out.read().decode(errors="replace").split()
    values = [float(v) for v in lines[-(3 if step else 2):]] if code == 0 else []
    return values or None


def spread(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"


def speed(session, folder):
    small = os.path.join(folder, "small", "small.jpg")
    os.makedirs(os.path.dirname(small))
    convert("-size", "64x64", "xc:#" + MARK_A, "-quality", "90", small)
    pictures = {}
    for title, stem in LARGE.items():
        place = os.path.join(folder, stem)
        os.makedirs(place)
        pictures[title] = os.path.join(place, "a.jpg")
        marked(stem, pictures[title], MARK_A)
        marked(stem, os.path.join(place, "b.jpg"), MARK_B)
    starts = builds(folder)
    # (build, picture): rows of (small's first paint, first paint, difference, step, peak MB)
    taken = {(name, title): [] for name in starts for title in pictures}
    for round_ in range(OPTIONS.runs + 1):
        for name, start in starts.items():
            # Not counted: the first wine start after another program's window takes some
            # hundreds of milliseconds longer, whatever the picture.
            firstpaint(session.env, start(small), False)
            base = firstpaint(session.env, start(small), False)
            for title, picture in pictures.items():
                run = firstpaint(session.env, start(picture), True)
                if round_ and base and run:
                    taken[name, title].append((base[0], run[0], run[0] - base[0], run[1], run[2]))
        print(f"round {round_}/{OPTIONS.runs} done", file=sys.stderr, flush=True)
    print("\n| picture | build | 64x64 first paint | first paint | difference | step | peak MB |"
          " runs |\n|---|---|---|---|---|---|---|---|")
    for (name, title), rows in taken.items():
        columns = [spread([r[k] for r in rows]) for k in range(5)]
        print(f"| {title} | {name} | " + " | ".join(columns) + f" | {len(rows)} |")
    print()
    for title in pictures:
        cost = {name: statistics.median([r[2] for r in taken[name, title]] or [float("nan")])
                for name in starts}
        step = statistics.median([r[3] for r in taken["Windows", title]] or [float("nan")])
        ratio = f"{cost['Windows'] / cost['Linux']:.2f} x" if cost["Linux"] > 0 else "n/a"
        print(f"{title}: first paint over the 64x64's, Windows / Linux = "
              f"{cost['Windows']:.0f} / {cost['Linux']:.0f} ms = {ratio} (target <= 1.5 x); "
              f"Windows step {step:.0f} ms (target <= 50 ms)")


def make_prefix():
    """Wine's prefix made once; its registry is written when its server ends, waited for here."""
    prefix = os.environ["ORVI_WINEPREFIX"]
    if os.path.exists(os.path.join(prefix, "user.reg")):
        return
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="")
    subprocess.run(["wineboot", "--init"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True)


def shown(session, viewer):
    """The picture as the viewer shows it, once the viewer and the X server are quiet: the part of
    its window that is not background, as (width, height, rows of (r, g, b) bytes)."""
    session.wait_until_quiet([viewer.proc.pid], cap=20)
    left, top, width, height = viewer.geometry()
    shot = session.screen()
    starts = [((top + y) * shot.width + left) * 3 for y in range(height)]
    rows = [shot.raw[start:start + width * 3] for start in starts]
    used = [y for y, row in enumerate(rows) if row.strip(b"\0")]
    columns = [x for x in range(width) if any(row[3 * x:3 * x + 3] != b"\0\0\0" for row in rows)]
    if not used:
        return 0, 0, []
    return (columns[-1] + 1 - columns[0], used[-1] + 1 - used[0],
            [row[3 * columns[0]:3 * columns[-1] + 3] for row in rows[used[0]:used[-1] + 1]])


def off_conversion(picture, space):
    """The most a band's middle is off the colour its profile converts it to, over the channels."""
    width, height, rows = picture
    if (width, height) != PROFILED_SIZE:
        return "n/a"
    return max(abs(rows[y][3 * x + c] - want[c])
               for (x, y), colour in zip(band_centres(PROFILED_SIZE, BANDS), BANDS)
               for want in [to_srgb(space, colour)] for c in range(3))


def colour(session, folder):
    """Profiled JPEGs and PNGs shown by each build in turn, their pixels compared."""
    starts = builds(os.path.join(folder, "viewers"))
    viewers = {"Linux": Viewer, "Windows": WineViewer}
    print("\n| picture | Windows vs Linux, most a channel differs | pixels over 2 apart |"
          " Linux vs profile | Windows vs profile |\n|---|---|---|---|---|")
    for space in ("adobe-rgb", "display-p3", "prophoto-rgb"):
        for ending, make in ((".jpg", profiled_jpeg), (".png", profiled_png)):
            picture = os.path.join(folder, space + ending)
            make(picture, space, PROFILED_SIZE, BANDS)
            seen = {}
            for name, start in starts.items():
                viewer = viewers[name](session, *start(picture))
                try:
                    seen[name] = shown(session, viewer)
                finally:
                    viewer.close()
            if seen["Linux"][:2] == seen["Windows"][:2] and seen["Linux"][2]:
                apart = [max(abs(a - b) for a, b in zip(linux[i:i + 3], windows[i:i + 3]))
                         for linux, windows in zip(seen["Linux"][2], seen["Windows"][2])
                         for i in range(0, len(linux), 3)]
                most, over = str(max(apart)), str(sum(d > 2 for d in apart))
            else:
                most = over = f"sizes differ: {seen['Linux'][:2]} / {seen['Windows'][:2]}"
            print(f"| {space}{ending} | {most} | {over} | {off_conversion(seen['Linux'], space)} |"
                  f" {off_conversion(seen['Windows'], space)} |", flush=True)


def main():
    # The bench pictures, written once into the temporary folder by the benchmark program.
    subprocess.run([os.path.join(OPTIONS.linux, "bench", "orvi_bench"), "--make-pictures"],
                   check=True)
    make_prefix()
    session = WineSession()
    session.start()
    folder = tempfile.mkdtemp(prefix="orvi-wine-side-")
    try:
        if OPTIONS.part in ("all", "speed"):
            speed(session, folder)
        if OPTIONS.part in ("all", "colour"):
            colour(session, folder)
    finally:
        session.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
