"""The viewer's start, from exec to the first frame on the screen, for a picture too small to cost
anything: where the time goes. Prints the median first paint of RUNS starts (min-max), then one
start traced by strace as phases, each from the first file or socket it opens: the dynamic
libraries, the display checked, Qt's platform plugins, the X connection, the input method
plugins, the catalogue and settings read, the cursor theme, the first frame.

    start_trace.py [BUILD]    BUILD/src/orvi and BUILD/bench/firstpaint (default build/bench)"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 15
MARK = "FF00FF"

# The first file or socket each phase opens, as strace shows it.
PHASES = [
    ("dynamic libraries", r'openat\(.*"/lib/'),
    ("display checked (our X11 probe)", r"connect\(.*X11-unix"),
    ("Qt platform plugins listed", r"qt6/plugins/platforms\""),
    ("xcb plugin and its libraries", r"libQt6XcbQpa"),
    ("X connection of the toolkit", r"connect\(.*X11-unix"),
    ("input method plugins", r"platforminputcontexts"),
    ("catalogue and settings read", r"orvi\.ini"),
    ("cursor theme", r"/icons/"),
]


def first_paints(folder):
    times = []
    for _ in range(RUNS):
        out = subprocess.run([os.path.join(BUILD, "bench", "firstpaint"), MARK, "5000", "--",
                              os.path.join(folder, "orvi"), os.path.join(folder, "a.png")],
                             capture_output=True, text=True, timeout=60)
        if out.returncode == 0 and out.stdout.split():
            times.append(float(out.stdout.split()[0]))
    if not times:
        return "n/a"
    return f"{statistics.median(times):.0f} ({min(times):.0f}-{max(times):.0f}) ms"


def seconds(line):
    hours, minutes, rest = line.split()[1].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(rest)


def traced(folder):
    log = os.path.join(folder, "strace.log")
    viewer = subprocess.Popen(["strace", "-f", "-tt", "-o", log, "-e", "trace=execve,openat,connect",
                               os.path.join(folder, "orvi"), os.path.join(folder, "a.png")],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    # The probe watches the screen for the picture while the traced viewer starts beside it.
    watched_from = time.time()
    out = subprocess.run([os.path.join(BUILD, "bench", "firstpaint"), MARK, "5000", "--",
                          "sleep", "30"], capture_output=True, text=True, timeout=60)
    # strace waits for the viewer it traces: the viewer is ended with it, as a group.
    os.killpg(viewer.pid, signal.SIGTERM)
    viewer.wait()
    with open(log) as f:
        lines = [l for l in f if "ENOENT" not in l]
    start = seconds(lines[0])
    marks, at = [], 0
    for name, pattern in PHASES:
        for i in range(at, len(lines)):
            if re.search(pattern, lines[i]):
                marks.append((name, seconds(lines[i]) - start))
                at = i + 1
                break
    if out.returncode == 0 and out.stdout.split():
        shown = watched_from + float(out.stdout.split()[0]) / 1000
        midnight = time.mktime(time.localtime(shown)[:3] + (0, 0, 0, 0, 0, -1))
        marks.append(("first frame on the screen", shown - midnight - start))
    return marks


def main():
    session = os.path.join(ROOT, "scripts", "xsession.sh")
    subprocess.run([session, "start", "1920x1080"], check=True)
    folder = tempfile.mkdtemp(prefix="orvi-start-")
    try:
        with open(os.path.join(ROOT, "build", "xsession", "display")) as f:
            os.environ["DISPLAY"] = f.read().strip()
        subprocess.run(["convert", "-size", "320x240", "xc:#" + MARK,
                        os.path.join(folder, "a.png")], check=True)
        for program in ("orvi", "orvi-decode", "orvi-decode-own", "orvi-error-box"):
            shutil.copy2(os.path.join(BUILD, "src", program), os.path.join(folder, program))
        with open(os.path.join(folder, "orvi.ini"), "w", newline="") as f:
            f.write("[form]\r\nleft=0\r\ntop=0\r\nwidth=320\r\nheight=240\r\ncolor=0\r\n")
        print(f"first paint of a 320 x 240 picture, {RUNS} starts: {first_paints(folder)}")
        print("one start under strace (slower than without), ms from exec:")
        for name, at in traced(folder):
            print(f"  {at * 1000:7.1f}  {name}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([session, "stop"])


if __name__ == "__main__":
    main()
