"""A virtual X display with a real window manager, and the real viewer on it."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

SCREEN_W, SCREEN_H = 1920, 1080


def _free_display():
    for n in range(150, 250):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise RuntimeError("no free X display number")


class XSession:
    """Xvfb plus openbox, stopped by process id."""

    def start(self):
        self.display = _free_display()
        self.xvfb = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self._wait(lambda: os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"), "Xvfb")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run("xprop", "-root"), "openbox")

    def stop(self):
        for proc in (self.wm, self.xvfb):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()

    def run(self, *args, check=False):
        out = subprocess.run(args, env=self.env, capture_output=True, timeout=30, check=check)
        return out.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def screen(self):
        """The whole screen as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                             capture_output=True, timeout=30, check=True).stdout
        return Screenshot(raw)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    @staticmethod
    def _wait(ready, what, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if ready():
                return
            time.sleep(0.05)
        raise RuntimeError(f"{what} did not come up")


class Screenshot:
    def __init__(self, raw):
        self.raw = raw

    def pixel(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return tuple(self.raw[i:i + 3])

    def colours(self, x0, y0, x1, y1):
        """The set of colours in the rectangle [x0, x1) x [y0, y1)."""
        found = set()
        for y in range(y0, y1):
            row = self.raw[(y * SCREEN_W + x0) * 3:(y * SCREEN_W + x1) * 3]
            found.update(tuple(row[i:i + 3]) for i in range(0, len(row), 3))
        return found


class Viewer:
    """The real orvi binary on the session, found by its visible top-level window."""

    def __init__(self, session, binary, *args, cwd=None, log=None):
        self.session = session
        errors = open(log, "ab") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen([binary, *args], env=session.env, cwd=cwd,
                                     stdout=subprocess.DEVNULL, stderr=errors)
        if log:
            errors.close()
        self.wid = self._find_window()

    @classmethod
    def attach(cls, session, proc):
        viewer = cls.__new__(cls)
        viewer.session = session
        viewer.proc = proc
        viewer.wid = viewer._find_window()
        return viewer

    def _find_window(self, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            out = self.session.xdotool("search", "--onlyvisible", "--pid", self.proc.pid, "--name", "^Orvi$")
            if out.split():
                time.sleep(0.3)
                return out.split()[0]
            if self.proc.poll() is not None:
                raise RuntimeError(f"orvi ended with {self.proc.returncode}")
            time.sleep(0.05)
        raise RuntimeError("the Orvi window did not appear")

    def geometry(self):
        info = self.session.run("xwininfo", "-id", self.wid)
        field = lambda name: int(info.split(name + ":")[1].split()[0])
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def prop(self, name):
        return self.session.run("xprop", "-id", self.wid, name)

    def settle(self, seconds=0.4):
        time.sleep(seconds)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def make_picture(path, convert_args):
    """Writes a picture with ImageMagick's convert, e.g. ["-size", "8x8", "xc:red"]."""
    subprocess.run(["convert", *convert_args, path], check=True, timeout=60)


def temp_folder():
    return tempfile.mkdtemp(prefix="orvi-e2e-")


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
