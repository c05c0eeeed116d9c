"""End-to-end: Orvi installed with `cmake --install` into a scratch prefix, as a desktop meets it:
the tree of files, the launcher entry, the icons, the manual page, and the installed program
opening a picture in a window of the class the launcher entry names."""

import gzip
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree

from e2e_viewer import (BINARY, CLASSIC_INI, RED, SESSION, YELLOW, ViewerCase,
                        error_box_at_start, quadrants)
from xharness import Viewer
import e2e_viewer

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# The build tree the binary under test comes from: <build>/src/orvi.
BUILD = os.environ.get("ORVI_BUILD_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(BINARY)))

DESKTOP = "share/applications/orvi.desktop"
METAINFO = "share/metainfo/org.orvi.orvi.metainfo.xml"
MANUAL = "share/man/man1/orvi.1.gz"
ICONS = {  # path -> side in pixels; None: scalable
    "share/icons/hicolor/48x48/apps/orvi.png": 48,
    "share/icons/hicolor/256x256/apps/orvi.png": 256,
    "share/icons/hicolor/scalable/apps/orvi.svg": None,
}
DECODER = "libexec/orvi/orvi-decode"
OWN_DECODER = "libexec/orvi/orvi-decode-own"
ERROR_BOX = "libexec/orvi/orvi-error-box"
DOCS = {"share/doc/orvi/copyright", "share/doc/orvi/changelog.gz"}
TREE = {"bin/orvi", DECODER, OWN_DECODER, ERROR_BOX, DESKTOP, METAINFO, MANUAL, *ICONS, *DOCS}


def setUpModule():
    e2e_viewer.setUpModule()


def tearDownModule():
    e2e_viewer.tearDownModule()


def picture_types():
    """Ending -> MIME types, from the one list the build makes the launcher entry of."""
    types = {}
    with open(os.path.join(SOURCE, "packaging", "picture-types.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                types[fields[0]] = fields[1:]
    return types


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def gestures():
    """The first column of README's gesture table, without its parenthesised remarks."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    table = text.split("| Gesture | Effect |", 1)[1].split("\n\n", 1)[0]
    found = []
    for row in table.strip().splitlines()[1:]:  # below the |---|---| line
        gesture = row.strip("|").split("|")[0].strip()
        found.append(re.sub(r"\s*\(.*\)", "", gesture))
    return found


class Installed(ViewerCase):
    def setUp(self):
        super().setUp()
        # Where the viewer's reports go; the cases that start none leave it empty.
        open(self.path("stderr.log"), "w").close()
        self.prefix = self.path("prefix")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def installed(self, relative):
        return os.path.join(self.prefix, relative)

    def home(self, config_home=True):
        """The variables that name a home folder of the case's own, and the settings file an
        installed viewer keeps there."""
        home = self.path("home")
        os.makedirs(home, exist_ok=True)
        env = {"HOME": home}
        if config_home:
            env["XDG_CONFIG_HOME"] = os.path.join(home, "cfg")
            return env, os.path.join(home, "cfg/orvi/orvi.ini")
        env["XDG_CONFIG_HOME"] = ""
        return env, os.path.join(home, ".config/orvi/orvi.ini")

    def tree_state(self):
        """Every entry of the installed tree with its size and times: a file added, even one
        removed again, changes its folder's times."""
        state = {}
        for folder, names, files in os.walk(self.prefix):
            for name in [".", *names, *files]:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                state[os.path.relpath(path, self.prefix)] = (info.st_size, info.st_mtime_ns,
                                                             info.st_ctime_ns)
        return state

    def test_tree_holds_the_program_launcher_icons_and_manual(self):
        files = set()
        for folder, _, names in os.walk(self.prefix):
            files.update(os.path.relpath(os.path.join(folder, n), self.prefix) for n in names)
        self.assertEqual(files, TREE)
        self.assertTrue(os.access(self.installed("bin/orvi"), os.X_OK))
        for helper in (DECODER, OWN_DECODER, ERROR_BOX):
            self.assertTrue(os.access(self.installed(helper), os.X_OK), helper)
        for path, side in ICONS.items():
            with self.subTest(icon=path):
                if side is None:
                    root = ElementTree.parse(self.installed(path)).getroot()
                    self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
                    self.assertEqual(root.get("viewBox"), "0 0 48 48")
                    # Drawn, not an empty canvas: the frame, the sun and the hills.
                    self.assertGreaterEqual(len(list(root.iter("{http://www.w3.org/2000/svg}path"))) +
                                            len(list(root.iter("{http://www.w3.org/2000/svg}circle"))) +
                                            len(list(root.iter("{http://www.w3.org/2000/svg}ellipse"))), 2)
                else:
                    self.assertEqual(png_size(self.installed(path)), (side, side))

    def test_launcher_entry_validates_and_names_every_picture_type(self):
        path = self.installed(DESKTOP)
        result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error:", result.stdout + result.stderr)
        entry = desktop_entry(path)
        for key, value in {"Type": "Application", "Name": "Orvi", "GenericName": "Picture Viewer",
                           "Exec": "orvi %f", "TryExec": "orvi", "Icon": "orvi",
                           "Categories": "Graphics;Viewer;", "StartupWMClass": "Orvi"}.items():
            self.assertEqual(entry.get(key), value, key)
        self.assertTrue(entry["MimeType"].endswith(";"))
        listed = entry["MimeType"].rstrip(";").split(";")
        self.assertEqual(len(listed), len(set(listed)), "each type once")
        wanted = {t for types in picture_types().values() for t in types}
        self.assertEqual(set(listed), wanted)

    def test_software_centre_entry_validates_and_names_the_launcher_and_every_picture_type(self):
        path = self.installed(METAINFO)
        result = subprocess.run(["appstreamcli", "validate", "--strict", "--no-net", path],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.findtext("launchable[@type='desktop-id']"),
                         os.path.basename(DESKTOP))
        self.assertEqual(root.find("content_rating").get("type"), "oars-1.1")
        self.assertTrue(root.findtext("screenshots/screenshot/caption").strip())
        self.assertEqual(root.findtext("provides/binary"), "orvi")
        listed = [m.text for m in root.iterfind("provides/mediatype")]
        self.assertEqual(len(listed), len(set(listed)), "each type once")
        self.assertEqual(set(listed), {t for types in picture_types().values() for t in types})

    def test_installed_program_opens_a_picture_in_the_class_the_launcher_names(self):
        quadrants(self.path("q.png"))
        # The installed program reads its settings from the user's configuration folder.
        env, settings = self.home()
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w", newline="") as f:
            f.write(CLASSIC_INI)
        viewer = Viewer(SESSION, self.installed("bin/orvi"), self.path("q.png"),
                        log=self.path("stderr.log"), env=env)
        self.viewers.append(viewer)
        self.assertEqual(viewer.geometry(), (0, 236, 673, 240))
        shot = SESSION.screen()
        self.assertEqual(shot.pixel(5, 236 + 5), RED)
        self.assertEqual(shot.pixel(195, 236 + 95), YELLOW)
        # WM_CLASS(STRING) = "instance", "class": a desktop ties the window to its launcher entry
        # by the class.
        classes = re.findall(r'"([^"]*)"', viewer.prop("WM_CLASS"))
        self.assertEqual(len(classes), 2, classes)
        self.assertEqual(classes[1], desktop_entry(self.installed(DESKTOP))["StartupWMClass"])

    def test_installed_program_shows_its_error_box_and_ends_with_status_1_on_cancel(self):
        with open(self.path("bad.lnk"), "wb") as f:
            f.write(b"not a shortcut at all")
        env, _ = self.home()
        with error_box_at_start([self.installed("bin/orvi"), self.path("bad.lnk")],
                                self.path("stderr.log"), env={**SESSION.env, **env}) as proc:
            SESSION.xdotool("key", "Escape")
            self.assertEqual(proc.wait(self.EXIT_WAIT), 1)

    def test_installed_program_keeps_its_settings_in_the_config_folder_not_in_its_tree(self):
        # Run by whoever installed it, root as a rule: the tree is writable, and still not the
        # place of one user's settings.
        before = self.tree_state()
        for config_home in (True, False):
            env, settings = self.home(config_home)
            with self.subTest(XDG_CONFIG_HOME=env["XDG_CONFIG_HOME"]):
                viewer = Viewer(SESSION, self.installed("bin/orvi"),
                                log=self.path("stderr.log"), env=env)
                self.viewers.append(viewer)
                self.assertEqual(viewer.geometry(), (800, 420, 320, 240))
                self.assertEqual(self.close_by_chord(viewer, 960, 540), 0)
                self.assertEqual(self.tree_state(), before, "nothing written into the tree")
                with open(settings, "rb") as f:
                    self.assertEqual(f.read(), b"[form]\r\nleft=800\r\ntop=420\r\nwidth=320\r\n"
                                               b"height=240\r\ncolor=16711680\r\n")
                self.assertEqual(os.stat(os.path.dirname(settings)).st_mode & 0o777, 0o700)

    def test_manual_page_renders_cleanly_and_covers_gestures_formats_and_exit_status(self):
        with gzip.open(self.installed(MANUAL), "rt", encoding="utf-8") as f:
            source = f.read()
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        text = re.sub(r"\s+", " ", source.replace("\\-", "-").replace("\\&", ""))
        sections = re.findall(r"^\.SH (.+)$", source, re.M)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "GESTURES", "FORMATS",
                        "FILES", "EXIT STATUS"):
            self.assertIn(section, sections)
        for gesture in gestures():
            self.assertIn(gesture, text, "gesture")
        formats = source.split(".SH FORMATS", 1)[1].split(".SH", 1)[0]
        self.assertEqual(set(re.findall(r"\\&\.([a-z0-9]+)", formats)), set(picture_types()))
        for words in ("orvi.ini", "$XDG_CONFIG_HOME/orvi/orvi.ini", "~/.config/orvi/orvi.ini"):
            self.assertIn(words, text)
        files = text.split(".SH FILES", 1)[1].split(".SH", 1)[0]
        for program in (DECODER, OWN_DECODER, ERROR_BOX):
            self.assertRegex(files, rf"\.I {re.escape(program)}(?![-\w])")
        options = source.split(".SH OPTIONS", 1)[1].split(".SH", 1)[0]
        for option in (".B \\-\\-help\n", ".B \\-\\-version\n", ".B \\-\\-\n", "./\\-name"):
            self.assertIn(option, options)
        exit_status = source.split(".SH EXIT STATUS", 1)[1].split(".SH", 1)[0]
        self.assertRegex(exit_status, r"\.B 0\n")
        self.assertRegex(exit_status, r"\.B 1\n(?s:.*)Cancel(?s:.*)no X11 display")
        self.assertRegex(exit_status, r"\.B 2\n(?s:.*)unknown option")
