"""Orvi beside established viewers, measured the same way in one run: from the process start
(or the step input) to the picture's marker pixels on the screen, read from the X server.
Prints medians with the min-max spread, in milliseconds, and the bare decode of the same file by a
command-line decoder: djpeg for JPEG, libheif's heif-convert for HEIC and AVIF. The viewers take
turns, one run each a round, so that a slower spell of the machine falls on all of them alike; a
first round warms the file cache and is not counted, and each run starts after a pause in which
the X server clears away the last one's windows.

    side_by_side.py [BUILD] [--only WORD[,WORD...]] [--runs N] [--also BUILD]
        --only: only the pictures whose name holds a WORD; --runs: rounds counted (11);
        --also: Orvi of another build as one more viewer, e.g. the build before a change"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = argparse.ArgumentParser()
ARGS.add_argument("build", nargs="?", default="build/bench")
ARGS.add_argument("--only", default="", help="comma-separated words, e.g. heic,avif")
ARGS.add_argument("--runs", type=int, default=11, help="rounds counted")
ARGS.add_argument("--also", default="", help="another build of Orvi, e.g. the one before a change")
OPTIONS = ARGS.parse_args()
BUILD = OPTIONS.build
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIRSTPAINT = os.path.join(BUILD, "bench", "firstpaint")
RUNS = OPTIONS.runs
MARK_A, MARK_B = "FF00FF", "00FFFF"
# Pixels of the marker's colour that make the picture shown: gpicview fits a 6000 x 4000 picture
# into a small window at 10 %, where the 640 x 480 marker keeps 3,072; none of the bench pictures
# has this many of the markers' colours of its own.
MARK_PIXELS = "2500"
PICTURES = {
    "6000x4000 JPEG (fine)": ("jpeg6000x4000-fine", "jpg"),
    "6000x4000 JPEG (smooth)": ("jpeg6000x4000-smooth", "jpg"),
    "1920x1080 JPEG": ("jpeg1920x1080", "jpg"),
    "1280x800 JPEG": ("jpeg1280x800", "jpg"),
    "4000x3000 PNG": ("png4000x3000", "png"),
    "4000x3000 HEIC": ("heic4000x3000", "heic"),
    "4000x3000 AVIF": ("avif4000x3000", "avif"),
}


def marked(source, target, colour):
    """The bench picture with a marker block in its top-left corner, visible at any zoom."""
    heif = target.endswith((".heic", ".avif"))
    drawn = target + ".png" if heif else target
    # ImageMagick reads a HEIC or AVIF as YCbCr: the marker is drawn in RGB, after the conversion.
    subprocess.run(["convert", source, "-colorspace", "sRGB", "-fill", "#" + colour,
                    "-draw", "rectangle 0,0 639,479",
                    "-quality", "90", drawn], check=True)
    if heif:
        # ImageMagick's HEIC writer shifts the colours; libheif's own keeps the marker.
        subprocess.run([os.path.join(BUILD, "bench", "make_heif"), drawn, target], check=True)
        os.remove(drawn)


def orvi_in(folder, build):
    """Orvi of the build copied into the folder, with its settings beside it."""
    os.makedirs(folder, exist_ok=True)
    ini = os.path.join(folder, "orvi.ini")
    with open(ini, "w", newline="") as f:
        f.write("[form]\r\nleft=0\r\ntop=0\r\nwidth=1280\r\nheight=800\r\ncolor=0\r\n")
    orvi = os.path.join(folder, "orvi")
    shutil.copy2(os.path.join(build, "src", "orvi"), orvi)
    # The helper programs it runs, beside it as the build leaves them; an older build has only
    # the full decoder, and without the small one a newer build would send every picture to the
    # full one.
    for program in ("orvi-decode", "orvi-decode-own", "orvi-error-box"):
        if os.path.exists(os.path.join(build, "src", program)):
            shutil.copy2(os.path.join(build, "src", program), os.path.join(folder, program))
    return orvi


def viewers(folder):
    orvi = orvi_in(folder, BUILD)
    # Each step is prepared untimed (the keyboard-driven viewers get the focus, Orvi the pointer
    # over its window), then its input is sent and timed: the right button held with one wheel
    # notch for Orvi, the next-picture key for the others.
    focus = "search --onlyvisible --pid %PID . windowfocus --sync %1"
    found = {
        "orvi": ([orvi], "mousemove 600 400", "press:3 click:5 release:3"),
        "feh": (["feh", "-g", "1280x800+0+0", "--scale-down"], focus, "key:space"),
        "gpicview": (["gpicview"], focus, "key:Right"),
        "qimgv": (["qimgv"], focus, "key:Right"),
    }
    if OPTIONS.also:
        also = orvi_in(os.path.join(folder, "also"), OPTIONS.also)
        found[f"orvi ({OPTIONS.also})"] = ([also], *found["orvi"][1:])
    return found


def measure(command, prepare, step):
    # The X server has freed the last viewer's windows before the next one starts. (On a virtual
    # machine that hands freed memory back to its host, the next viewer may still find its new
    # memory slower to touch: a pause does not undo that.)
    time.sleep(0.5)
    try:
        out = subprocess.run([FIRSTPAINT, MARK_A, MARK_PIXELS, "--step", MARK_B, prepare, step, "--",
                              *command],
                             capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    values = out.stdout.split()
    return [float(v) for v in values] if out.returncode == 0 and len(values) == 3 else None


def spread(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"


def timed(command):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return spread(times)


def djpeg(path):
    return timed(["djpeg", "-outfile", os.devnull, path])


def heif_convert(path, folder):
    """The primary picture decoded and written as raw YUV (the cheapest output it has)."""
    return timed(["heif-convert", path, os.path.join(folder, "bare.y4m")])


def main():
    subprocess.run([os.path.join(BUILD, "bench", "orvi_bench"), "--make-pictures"], check=True)
    session = os.path.join(ROOT, "scripts", "xsession.sh")
    subprocess.run([session, "start", "1920x1080"], check=True)
    try:
        with open(os.path.join(ROOT, "build", "xsession", "display")) as f:
            os.environ["DISPLAY"] = f.read().strip()
        rows = []
        only = [w for w in OPTIONS.only.lower().split(",") if w]
        for title, (stem, ending) in PICTURES.items():
            if only and not any(w in stem for w in only):
                continue
            folder = tempfile.mkdtemp(prefix="orvi-side-")
            source = os.path.join(tempfile.gettempdir(), f"orvi-bench-{stem}-0.{ending}")
            a, b = os.path.join(folder, f"a.{ending}"), os.path.join(folder, f"b.{ending}")
            marked(source, a, MARK_A)
            marked(source, b, MARK_B)
            present = {name: viewer for name, viewer in viewers(folder).items()
                       if shutil.which(viewer[0][0])}
            runs = {name: [] for name in present}
            for round_ in range(RUNS + 1):
                for name, (command, prepare, step) in present.items():
                    run = measure(command + [a] + ([b] if name == "feh" else []), prepare, step)
                    if round_ and run:
                        runs[name].append(run)
            for name, taken in runs.items():
                rows.append((title, name, *(spread([r[k] for r in taken]) for k in range(3))))
                print(" | ".join(rows[-1]), flush=True)
            if ending == "jpg":
                rows.append((title, "djpeg (bare decode)", djpeg(a), "", ""))
            elif ending in ("heic", "avif") and shutil.which("heif-convert"):
                rows.append((title, "heif-convert (bare decode)", heif_convert(a, folder), "", ""))
            shutil.rmtree(folder, ignore_errors=True)
        print("\n| picture | viewer | first paint, ms | step to the next, ms | peak resident, MB |\n"
              "|---|---|---|---|---|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
    finally:
        subprocess.run([session, "stop"])


if __name__ == "__main__":
    main()
