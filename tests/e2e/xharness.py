"""A virtual X display with a real window manager, and the real viewer on it."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

SCREEN_W, SCREEN_H = 1920, 1080


_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """What a child runs between fork and exec: the kernel is to send it SIGTERM when the test
    process dies, so even a test killed by its timeout leaves no X server or window manager."""
    parent = os.getpid()

    def arrange():
        if ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM) != 0:
            os._exit(127)
        if os.getppid() != parent:  # the test process ended before the request took hold
            os._exit(127)
    return arrange


def process_family(pids):
    """The processes pids and every process they started, and those started in turn."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            parent = int(stat[stat.rfind(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry))
    family, todo = set(), list(pids)
    while todo:
        pid = todo.pop()
        if pid not in family:
            family.add(pid)
            todo.extend(children.get(pid, []))
    return family


def _ticks_while_asleep(pids):
    """The processor ticks every thread of pids has used, or None while one of them runs, is
    ready to, or waits for the disk."""
    ticks = 0
    for pid in pids:
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue  # ended
        for thread in threads:
            try:
                with open(f"/proc/{pid}/task/{thread}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if fields[0] in ("R", "D"):
                return None
            ticks += int(fields[11]) + int(fields[12])
    return ticks


class XSession:
    """Xvfb plus openbox, stopped by process id.

    Xvfb picks a free display itself and reports its number through a pipe once it accepts
    connections; openbox counts as up once it has put _NET_SUPPORTING_WM_CHECK on the root window.
    The wait (ORVI_XSESSION_WAIT seconds, 60 by default) is generous because a loaded two-core
    machine can take many seconds for either."""

    TIMEOUT = float(os.environ.get("ORVI_XSESSION_WAIT", "60"))

    def __init__(self, width=SCREEN_W, height=SCREEN_H):
        self.width, self.height = width, height
        self.xvfb = self.wm = None
        self.display = None
        self.env = None
        self._logs = None
        # Whether the harness waits for the programs to be quiet before it looks at the screen:
        # a case about a program kept busy on purpose waits for what it sees instead.
        self.wait_for_quiet = True

    def wait_until_quiet(self, pids, cap=None):
        """Waits until the processes pids, whatever they started, the X server and the window
        manager have all done what they were given: every thread of theirs asleep at several looks
        in a row, without a tick of processor time between them. Every event sent and every
        drawing asked for is then handled, however slow or busy the machine, and a look at the
        screen sees the result. True once they are; False when they are still at work after cap
        seconds (the session's wait by default)."""
        deadline = time.monotonic() + (self.TIMEOUT if cap is None else cap)
        watched = [*pids, self.xvfb.pid, self.wm.pid]
        looks, before = 0, None
        while True:
            ticks = _ticks_while_asleep(process_family(watched))
            looks = looks + 1 if ticks is not None and ticks == before else 0
            before = ticks
            if looks >= 3:
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)

    def start(self):
        self.stop()  # a session started twice would otherwise lose the first one's processes
        deadline = time.monotonic() + self.TIMEOUT
        self._logs = tempfile.TemporaryFile()
        try:
            self.display = self._start_xvfb(deadline)
            self.env = dict(os.environ, DISPLAY=self.display)
            self.env.pop("QT_QPA_PLATFORM", None)
            self.env.pop("WAYLAND_DISPLAY", None)
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=self._logs,
                                       stderr=subprocess.STDOUT, preexec_fn=_end_with_parent())
            self._wait_for_wm(deadline)
        except BaseException:
            # unittest does not call tearDownModule when setUpModule fails: end what started here.
            self.stop()
            raise

    def _start_xvfb(self, deadline):
        """Starts Xvfb on a display of its own choosing and returns the display's name."""
        read_end, write_end = os.pipe()
        try:
            try:
                # -noreset: by default Xvfb resets when its last client leaves, and a client
                # connecting during that reset is dropped; the polling below connects and leaves
                # while openbox is connecting, which would make openbox fail now and then.
                self.xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0",
                     f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
                    stdin=subprocess.DEVNULL, stdout=self._logs, stderr=subprocess.STDOUT,
                    pass_fds=(write_end,), preexec_fn=_end_with_parent())
            finally:
                # Only Xvfb may hold the writing end, so its exit shows here as the end of the pipe.
                os.close(write_end)
            reply = b""
            while not reply.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    self._fail("Xvfb did not come up")
                chunk = os.read(read_end, 64)
                if not chunk:
                    self._fail(f"Xvfb ended with {self.xvfb.wait(5)} before it came up")
                reply += chunk
            number = reply.strip()
            if not number.isdigit():
                self._fail(f"Xvfb reported the display {reply!r}")
            return f":{number.decode()}"
        finally:
            os.close(read_end)

    def _wait_for_wm(self, deadline):
        while True:
            if self.xvfb.poll() is not None:
                self._fail(f"Xvfb ended with {self.xvfb.returncode} before openbox came up")
            if self.wm.poll() is not None:
                self._fail(f"openbox ended with {self.wm.returncode} before it came up")
            if "window id #" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
                return
            if time.monotonic() >= deadline:
                self._fail("openbox did not come up")
            time.sleep(0.05)

    def _fail(self, what):
        """Raises with what Xvfb and openbox wrote, which is all there is to go on in a CI log."""
        fd = self._logs.fileno()
        said = os.pread(fd, os.fstat(fd).st_size, 0).decode(errors="replace").strip()
        raise RuntimeError(what + (":\n" + said if said else ""))

    def stop(self):
        """Ends openbox, then Xvfb; safe to call on a session that only partly started."""
        for name in ("wm", "xvfb"):
            proc = getattr(self, name)
            if proc is None:
                continue
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            setattr(self, name, None)
        if self._logs is not None:
            self._logs.close()
            self._logs = None

    def run(self, *args, check=False):
        out = subprocess.run(args, env=self.env, capture_output=True, timeout=30, check=check)
        return out.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def screen(self):
        """The whole screen as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                             capture_output=True, timeout=30, check=True).stdout
        return Screenshot(raw, self.width)

    def set_resources(self, text):
        """Replaces the X resources programs read at start, as xrdb does: the text of the
        RESOURCE_MANAGER property on the root window, e.g. "Xft.dpi:\t192\n"."""
        self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                 text, check=True)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)


class Screenshot:
    def __init__(self, raw, width=SCREEN_W):
        self.raw = raw
        self.width = width

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def colours(self, x0, y0, x1, y1):
        """The set of colours in the rectangle [x0, x1) x [y0, y1)."""
        found = set()
        for y in range(y0, y1):
            row = self.raw[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
            found.update(tuple(row[i:i + 3]) for i in range(0, len(row), 3))
        return found


class Viewer:
    """The real orvi binary on the session, found by its visible top-level window."""

    def __init__(self, session, binary, *args, cwd=None, log=None, env=None):
        """env: variables to set for the viewer over the session's own."""
        self.session = session
        errors = open(log, "ab") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen([binary, *args], env=dict(session.env, **(env or {})),
                                     cwd=cwd,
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

    def _find_window(self):
        end = time.time() + self.session.TIMEOUT
        while time.time() < end:
            out = self.session.xdotool("search", "--onlyvisible", "--pid", self.proc.pid, "--name", "^Orvi$")
            if out.split():
                self.settle(0.3)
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
        """A moment, and then until the viewer and the X server are quiet."""
        time.sleep(seconds)
        if self.session.wait_for_quiet:
            self.session.wait_until_quiet([self.proc.pid])

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class SessionCase(unittest.TestCase):
    """A case with a folder of its own, driving the viewers it starts on `session` (set by the
    module) with real mouse events."""

    session = None
    # After a run of mouse steps, the least time the viewer has to paint, before the wait for
    # it to be quiet; the wait for its exit, which only a hang reaches.
    SETTLE = 0.3
    EXIT_WAIT = 60

    def setUp(self):
        self.folder = temp_folder()
        self.viewers = []

    def tearDown(self):
        for v in self.viewers:
            v.close()
        try:
            self.check_after_close()
        finally:
            remove_folder(self.folder)

    def check_after_close(self):
        """What a case checks once its viewers are gone, before its folder is."""

    def path(self, name):
        return os.path.join(self.folder, name)

    def mouse(self, *steps, settle=None):
        """Runs xdotool steps such as ("mousemove", x, y), ("mousedown", 1), then lets it paint."""
        for step in steps:
            self.session.xdotool(*step)
            time.sleep(0.08)
        self.settle(settle)

    def settle(self, seconds=None):
        """SETTLE seconds or the given ones, and then until the case's viewers and the X server
        are quiet."""
        time.sleep(self.SETTLE if seconds is None else seconds)
        if self.session.wait_for_quiet:
            self.session.wait_until_quiet([v.proc.pid for v in self.viewers])

    def close_by_chord(self, viewer, x, y):
        """Ends the viewer by the three-button chord; its exit status."""
        self.mouse(("mousemove", x, y), ("mousedown", 1), ("mousedown", 2), ("mousedown", 3),
                   ("mouseup", 2))
        code = viewer.proc.wait(self.EXIT_WAIT)
        self.mouse(("mouseup", 1), ("mouseup", 3))
        return code


def make_picture(path, convert_args):
    """Writes a picture with ImageMagick's convert, e.g. ["-size", "8x8", "xc:red"]."""
    subprocess.run(["convert", *convert_args, path], check=True, timeout=60)


def solid(path, colour, w=100, h=100):
    """A picture of one colour."""
    make_picture(path, ["-size", f"{w}x{h}", f"xc:{colour}"])


def quadrants(path, w=200, h=100):
    """Red, green / blue, yellow quadrants."""
    make_picture(path, ["-size", f"{w // 2}x{h // 2}", "xc:red", "xc:lime", "+append",
                        "(", "-size", f"{w // 2}x{h // 2}", "xc:blue", "xc:yellow", "+append", ")",
                        "-append"])


def copy_viewer(binary, target):
    """The viewer copied to target (a settings file beside it is its own), with the helper
    programs it runs beside it, as a build leaves them."""
    shutil.copy2(binary, target)
    for name in ("orvi-decode", "orvi-decode-own", "orvi-error-box"):
        helper = os.path.join(os.path.dirname(binary), name)
        if os.path.exists(helper):
            shutil.copy2(helper, os.path.join(os.path.dirname(target), name))


def temp_folder():
    return tempfile.mkdtemp(prefix="orvi-e2e-")


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
