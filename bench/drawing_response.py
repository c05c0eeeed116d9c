"""How long the window answers late while a heavy drawing is rendered anew for the fitted view,
on a virtual display under openbox: a drawing of many small circles (made once, in /tmp), opened,
then a middle double-click (maximized, fitted: the drawing is rendered at the screen's size).

    drawing_response.py [BUILD ...] [--circles N] [--rounds N]
        BUILD: build folders to compare (build/test); --circles: the drawing's circles (100000)

Two figures per round, medians and spread over the rounds:
- answer: from the double-click to the information lines on the screen, asked for by the left and
  right chord sent right after it (the time the window takes no input);
- close: from the close chord, sent right after the double-click, to the end of the process."""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from xharness import SCREEN_H, SCREEN_W, XSession, copy_viewer, temp_folder, remove_folder  # noqa: E402
from e2e_bounded import XConnection  # noqa: E402

ARGS = argparse.ArgumentParser()
ARGS.add_argument("builds", nargs="*", default=[os.path.join(ROOT, "build", "test")])
ARGS.add_argument("--circles", type=int, default=100_000)
ARGS.add_argument("--rounds", type=int, default=3)
OPTIONS = ARGS.parse_args()
WHITE, BLACK, GREEN = (255, 255, 255), (0, 0, 0), (0, 255, 0)
INI = "[form]\r\nleft=0\r\ntop=236\r\nwidth=673\r\nheight=240\r\ncolor=16711680\r\n"
INSIDE = (300, 336)
CAP = 120.0


def drawing(circles):
    """A 1600 x 900 drawing on green with that many small circles, none white or black, and none
    in its right-most strip, which stays green."""
    path = f"/tmp/orvi-circles-{circles}.svg"
    if not os.path.exists(path):
        rng = random.Random(1)
        with open(path + ".draft", "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900">\n'
                    '<rect width="1600" height="900" fill="#00ff00"/>\n')
            for _ in range(circles):
                f.write(f'<circle cx="{rng.uniform(0, 1500):.1f}" cy="{rng.uniform(0, 900):.1f}" '
                        f'r="{rng.uniform(1, 4):.1f}" fill="#{rng.randrange(0x404040, 0xc0c0c0):06x}"/>\n')
            f.write("</svg>\n")
        os.rename(path + ".draft", path)
    return path


def until(check, cap=CAP):
    """Seconds until check() is true; None past cap."""
    start = time.monotonic()
    while not check():
        if time.monotonic() - start > cap:
            return None
        time.sleep(0.005)
    return time.monotonic() - start


def chord(x, held, released):
    for button in held:
        x.press(button)
        time.sleep(0.02)
    x.release(released)
    for button in held:
        if button != released:
            x.release(button)


def round_of(session, x, build, svg, close):
    folder = temp_folder()
    try:
        binary = os.path.join(folder, "orvi")
        copy_viewer(os.path.join(build, "src", "orvi"), binary)
        with open(os.path.join(folder, "orvi.ini"), "w", newline="") as f:
            f.write(INI)
        viewer = subprocess.Popen([binary, svg], env=session.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            # The drawing at its own size on the screen, the viewer done with it.
            until(lambda: x.pixel(600, 300) != (0, 0, 0) and x.pixel(600, 300) != (0, 0, 255))
            session.wait_until_quiet([viewer.pid])
            x.move(*INSIDE)
            x.click(2)
            time.sleep(0.06)
            x.click(2)
            clicked = time.monotonic()
            if close:
                chord(x, (1, 2, 3), 2)
                chorded = time.monotonic()
                try:
                    viewer.wait(CAP)
                    return time.monotonic() - chorded
                except subprocess.TimeoutExpired:
                    return None
            chord(x, (1, 3), 3)
            shown = until(lambda: x.pixel(SCREEN_W - 5, SCREEN_H - 5) == GREEN
                          and {WHITE, BLACK} <= x.colours(0, 0, 400, 20))
            return None if shown is None else time.monotonic() - clicked
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
    finally:
        remove_folder(folder)


def figure(values):
    got = [v for v in values if v is not None]
    if not got:
        return f"more than {CAP:.0f} s"
    return (f"{statistics.median(got):6.2f} s ({min(got):.2f}-{max(got):.2f})"
            + ("" if len(got) == len(values) else f", {len(values) - len(got)} past {CAP:.0f} s"))


def main():
    svg = drawing(OPTIONS.circles)
    session = XSession()
    session.start()
    try:
        x = XConnection(session.display)
        try:
            print(f"{os.path.getsize(svg) / 1e6:.1f} MB, {OPTIONS.circles} circles")
            for build in OPTIONS.builds:
                answer = [round_of(session, x, build, svg, False) for _ in range(OPTIONS.rounds)]
                close = [round_of(session, x, build, svg, True) for _ in range(OPTIONS.rounds)]
                print(f"{build}\n  answer {figure(answer)}\n  close  {figure(close)}", flush=True)
        finally:
            x.close()
    finally:
        session.stop()


if __name__ == "__main__":
    main()
