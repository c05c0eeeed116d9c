"""First paints measured by two observers in one run, under openbox with a private session bus as a
desktop has: bench/patchpaint (a 33 x 33 patch a quarter into the window, read about every
1.3 ms, also telling when the window was mapped) and bench/firstpaint (the whole screen read on
each drawing the X server reports). Each viewer is run once a round by each observer in turn, so a
slower spell of the machine falls on all alike, in a new order each round, so that none always
follows the same one; a first round warms the caches and is not counted.

Rows: Orvi (and --also, another build), the other viewers installed, and for the 1280 x 800
picture the floors: the toolkit's bare QRasterWindow and a bare Xlib window of the marker's colour,
and Orvi opening the same picture among 20,000 other files. Prints medians (min-max) in ms, and
Orvi's first paint over the fastest other viewer's, for each observer.

    patch_side_by_side.py [BUILD] [--only WORD[,WORD...]] [--runs N] [--also BUILD]"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

ARGS = argparse.ArgumentParser()
ARGS.add_argument("build", nargs="?", default="build/bench")
ARGS.add_argument("--only", default="", help="comma-separated words, e.g. png,1280")
ARGS.add_argument("--runs", type=int, default=7, help="rounds counted")
ARGS.add_argument("--also", default="", help="another build of Orvi, e.g. the one before a change")
OPTIONS = ARGS.parse_args()
BUILD = OPTIONS.build
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(BUILD, "bench")
MARK = "FF00FF"
# Plenty for firstpaint at any viewer's zoom: the marker is the picture's top-left quarter.
MARK_PIXELS = "2500"
PICTURES = {
    "6000x4000 JPEG": ("jpeg6000x4000-fine", "jpg"),
    "4000x3000 PNG": ("png4000x3000", "png"),
    "1920x1080 JPEG": ("jpeg1920x1080", "jpg"),
    "1280x800 JPEG": ("jpeg1280x800", "jpg"),
}
PEERS = {
    "feh": ["feh", "-g", "1280x800+0+0", "--scale-down"],
    "gpicview": ["gpicview"],
    "qimgv": ["qimgv"],
}
CROWD = 20000


def marked(source, target):
    """The picture with its top-left quarter in the marker's colour: the point a quarter into the
    window shows it whether a viewer fits the picture, frames it or shows it at its size from the
    corner."""
    size = subprocess.run(["identify", "-format", "%w %h", source], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    subprocess.run(["convert", source, "-fill", "#" + MARK, "-draw",
                    f"rectangle 0,0 {width // 2 - 1},{height // 2 - 1}", "-quality", "90", target],
                   check=True)


def orvi_in(folder, build):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "orvi.ini"), "w", newline="") as f:
        f.write("[form]\r\nleft=0\r\ntop=0\r\nwidth=1280\r\nheight=800\r\ncolor=0\r\n")
    for program in ("orvi", "orvi-decode", "orvi-decode-own", "orvi-error-box"):
        if os.path.exists(os.path.join(build, "src", program)):
            shutil.copy2(os.path.join(build, "src", program), os.path.join(folder, program))
    return os.path.join(folder, "orvi")


def viewers(folder, picture, crowded):
    found = {"orvi": [orvi_in(folder, BUILD), picture]}
    if OPTIONS.also:
        found[f"orvi ({OPTIONS.also})"] = [orvi_in(os.path.join(folder, "also"), OPTIONS.also),
                                           picture]
    for name, command in PEERS.items():
        if shutil.which(command[0]):
            found[name] = command + [picture]
    if crowded:
        found[f"orvi, among {CROWD} files"] = [os.path.join(folder, "orvi"), crowded]
        found["bare QRasterWindow"] = [os.path.join(TOOLS, "barewindow"), MARK]
        found["bare Xlib window"] = [os.path.join(TOOLS, "barexlib"), MARK]
    return found


def crowd(folder, picture, ending):
    """The picture again, in a folder of its own with CROWD small files beside it."""
    crowded = os.path.join(folder, "crowd")
    os.makedirs(crowded)
    for i in range(CROWD):
        with open(os.path.join(crowded, f"other{i:05}.{ending}"), "wb"):
            pass
    shutil.copy2(picture, os.path.join(crowded, f"a.{ending}"))
    return os.path.join(crowded, f"a.{ending}")


def observe(observer, command):
    # The X server has freed the last viewer's windows before the next one starts.
    time.sleep(0.5)
    if observer == "patch":
        probe = [os.path.join(TOOLS, "patchpaint"), MARK, "--"]
    else:
        probe = [os.path.join(TOOLS, "firstpaint"), MARK, MARK_PIXELS, "--"]
    try:
        out = subprocess.run(probe + command, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    values = out.stdout.split()
    return [float(v) for v in values] if out.returncode == 0 and values else None


def median(values):
    return statistics.median(values) if values else None


def spread(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"


def session_bus(folder):
    """A private session bus, as every desktop has: toolkits ask it about accessibility."""
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                          "--print-pid=1"], check=True, capture_output=True, text=True)
    address, pid = out.stdout.split()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    return int(pid)


def measure(title, stem, ending):
    folder = tempfile.mkdtemp(prefix="orvi-patch-")
    try:
        picture = os.path.join(folder, f"a.{ending}")
        marked(os.path.join(tempfile.gettempdir(), f"orvi-bench-{stem}-0.{ending}"), picture)
        crowded = crowd(folder, picture, ending) if stem == "jpeg1280x800" else None
        present = viewers(folder, picture, crowded)
        runs = {(name, observer): [] for name in present for observer in ("patch", "screen")}
        for round_ in range(OPTIONS.runs + 1):
            order = list(present.items())
            random.Random(round_).shuffle(order)
            # Each observer in turn goes first, so neither always finds the caches warm.
            observers = ("patch", "screen") if round_ % 2 else ("screen", "patch")
            for name, command in order:
                for observer in observers:
                    taken = observe(observer, command)
                    if round_ and taken:
                        runs[(name, observer)].append(taken)
        rows = []
        for name in present:
            patch, screen = runs[(name, "patch")], runs[(name, "screen")]
            rows.append([title, name, spread([r[0] for r in patch]), spread([r[1] for r in patch]),
                         spread([r[0] for r in screen])])
            print(" | ".join(rows[-1]), flush=True)
        for index, observer in ((1, "patch"), (0, "screen")):
            peers = [median([r[index] for r in runs[(name, observer)]]) for name in PEERS
                     if name in present]
            peers = [p for p in peers if p]
            orvi = median([r[index] for r in runs[("orvi", observer)]])
            if peers and orvi:
                rows.append([title, f"orvi / fastest other ({observer})", "", f"{orvi / min(peers):.2f}"
                             if observer == "patch" else "", f"{orvi / min(peers):.2f}"
                             if observer == "screen" else ""])
        return rows
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    subprocess.run([os.path.join(TOOLS, "orvi_bench"), "--make-pictures"], check=True)
    session = os.path.join(ROOT, "scripts", "xsession.sh")
    subprocess.run([session, "start", "1920x1080"], check=True)
    home = tempfile.mkdtemp(prefix="orvi-patch-home-")
    bus = None
    try:
        with open(os.path.join(ROOT, "build", "xsession", "display")) as f:
            os.environ["DISPLAY"] = f.read().strip()
        bus = session_bus(home)
        only = [w for w in OPTIONS.only.lower().split(",") if w]
        rows = []
        for title, (stem, ending) in PICTURES.items():
            if not only or any(w in stem for w in only):
                rows += measure(title, stem, ending)
        print("\n| picture | viewer | mapped (patch) | first paint (patch) | first paint (screen) |\n"
              "|---|---|---|---|---|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
    finally:
        if bus:
            os.kill(bus, signal.SIGTERM)
        shutil.rmtree(home, ignore_errors=True)
        subprocess.run([session, "stop"])


if __name__ == "__main__":
    main()
