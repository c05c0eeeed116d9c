"""The Windows build under wine on a virtual X display of its own, with a real window manager.

One wine prefix serves every run (made once with wineboot, which takes some ten seconds); its wine
server is started for the session's display before the first window and ended with the session,
so that no wine process outlives the display it drew on."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from xharness import Viewer, XSession  # noqa: E402

EXE = os.environ.get("ORVI_EXE", "orvi.exe")
PREFIX = os.environ.get("ORVI_WINEPREFIX",
                        os.path.join(os.path.dirname(os.path.abspath(EXE)), "wineprefix"))


def windows_path(path):
    """The name wine gives a Unix path: the whole Unix tree is its drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineSession(XSession):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # Wine's own programs beside the viewer (its desktop, its device service) keep waking
        # after a message box, so they are never all asleep: the cases look once their settle
        # time has passed, as the wine build always did.
        self.wait_for_quiet = False

    def start(self):
        super().start()
        try:
            # Without a UTF-8 locale wine turns non-ASCII arguments into question marks; the
            # programs that would install browsers and menus are of no use here.
            self.env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", LANG="C.UTF-8",
                            WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d")
            if not os.path.exists(os.path.join(PREFIX, "system.reg")):
                subprocess.run(["wineboot", "--init"], env=self.env, timeout=300, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._use_cjk_dialog_font()
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            subprocess.run(["wineserver", "-p"], env=self.env, timeout=60, check=True)
        except BaseException:
            self.stop()
            raise

    def _use_cjk_dialog_font(self):
        with open(os.path.join(PREFIX, "user.reg"), encoding="utf-8", errors="replace") as f:
            if "WenQuanYi Micro Hei" in f.read():
                return
        # Wine's own dialog font has no Japanese glyphs, and two of the viewer's messages are
        # Japanese: the box is to show them in the CJK font the scripts install.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements",
                        "/v", "Tahoma", "/t", "REG_SZ", "/d", "WenQuanYi Micro Hei", "/f"],
                       env=self.env, timeout=300, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.env is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            # The server gives its processes a moment; the display must outlive them.
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
        super().stop()


class WineViewer(Viewer):
    """orvi.exe started through wine, found by its window's title and class: the error box has
    the same title, but not the main window's class."""

    def _find_window(self):
        end = time.time() + self.session.TIMEOUT
        while time.time() < end:
            for wid in self.session.xdotool("search", "--onlyvisible", "--name", "^Orvi$").split():
                if "DIALOG" not in self.session.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"):
                    self.settle(0.5)
                    return wid
            if self.proc.poll() is not None:
                raise RuntimeError(f"orvi.exe ended with {self.proc.returncode}")
            time.sleep(0.1)
        raise RuntimeError("the Orvi window did not appear")
