"""The Debian package scripts/package.sh makes, read with dpkg-deb: its files, the dependencies
dpkg-shlibdeps computed, and the packaged program itself.

    ORVI_PACKAGE=$(scripts/package.sh) python3 -m unittest discover -s tests/package -v
"""

import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

PACKAGE = os.environ.get("ORVI_PACKAGE", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

FILES = {
    "./usr/bin/orvi",
    "./usr/libexec/orvi/orvi-decode",
    "./usr/libexec/orvi/orvi-decode-own",
    "./usr/libexec/orvi/orvi-error-box",
    "./usr/share/applications/orvi.desktop",
    "./usr/share/metainfo/org.orvi.orvi.metainfo.xml",
    "./usr/share/icons/hicolor/48x48/apps/orvi.png",
    "./usr/share/icons/hicolor/256x256/apps/orvi.png",
    "./usr/share/icons/hicolor/scalable/apps/orvi.svg",
    "./usr/share/man/man1/orvi.1.gz",
    "./usr/share/doc/orvi/copyright",
    "./usr/share/doc/orvi/changelog.gz",
}


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args, PACKAGE], check=True, capture_output=True,
                          text=True, timeout=120).stdout


def control_fields():
    fields = {}
    for line in dpkg_deb("-I").splitlines():
        match = re.match(r"^ ([A-Za-z-]+): (.*)$", line)
        if match:
            fields[match.group(1)] = match.group(2)
    return fields


def depended_packages(value):
    """Package names of a Depends-style field, alternatives included, versions left out."""
    return {re.sub(r"\s*\(.*\)", "", alternative).strip()
            for item in value.split(",") for alternative in item.split("|")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(PACKAGE):
            raise AssertionError(f"ORVI_PACKAGE does not name a package file: {PACKAGE!r}")

    def test_holds_the_program_launcher_icons_and_manual_under_usr(self):
        listed = set()
        for line in dpkg_deb("-c").splitlines():
            mode, path = line.split()[0], line.split()[-1]
            if not mode.startswith("d"):
                listed.add(path)
        self.assertEqual(listed, FILES)

    def test_control_names_computed_dependencies_and_a_cjk_font(self):
        fields = control_fields()
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                      text=True, check=True).stdout.strip()
        for key, value in {"Package": "orvi", "Version": "1.0.0", "Architecture": architecture,
                           "Section": "graphics"}.items():
            self.assertEqual(fields.get(key), value, key)
        self.assertIn("Depends", fields)
        depends = depended_packages(fields["Depends"])
        # Read off the binary by dpkg-shlibdeps: the libraries it links, each by its package.
        for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                        "libjpeg62-turbo", "libpng16-16", "libexif12", "libxcb1",
                        # and those of the decoder program beside it
                        "libheif1", "libjxl0.7"):
            self.assertIn(library, depends, fields["Depends"])
        # Versions come with computed dependencies; a hand-written list would seldom carry them.
        self.assertRegex(fields["Depends"], r"libqt6core6[^,]*\(>= 6")
        # The readers for TIFF and ICNS are plugins, which no library link shows.
        self.assertIn("qt6-image-formats-plugins", depends)
        self.assertIn("fonts-wqy-microhei", depended_packages(fields.get("Recommends", "")))

    def test_packaged_program_is_stripped_and_refuses_to_start_without_a_display(self):
        root = tempfile.mkdtemp(prefix="orvi-deb-")
        try:
            subprocess.run(["dpkg-deb", "-x", PACKAGE, root], check=True, timeout=120)
            binary = os.path.join(root, "usr/bin/orvi")
            kind = subprocess.run(["file", "-b", binary], capture_output=True, text=True,
                                  check=True).stdout
            self.assertIn("ELF", kind)
            self.assertIn(", stripped", kind)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            run = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("display", run.stderr.lower())
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_lintian_finds_no_error_warning_or_missing_hardening(self):
        # Hardening is only told at the info level: asked for, and failed on, by name.
        run = subprocess.run(["lintian", "--display-info", "--fail-on", "none",
                              "--tag-display-limit", "0", PACKAGE],
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = [line for line in run.stdout.splitlines()
                 if re.match(r"^[EW]: |^I: \S+: hardening-", line)]
        self.assertEqual(found, [], run.stdout)

    def test_software_centre_entry_validates_and_names_the_packages_version(self):
        root = tempfile.mkdtemp(prefix="orvi-deb-")
        try:
            subprocess.run(["dpkg-deb", "-x", PACKAGE, root], check=True, timeout=120)
            entry = os.path.join(root, "usr/share/metainfo/org.orvi.orvi.metainfo.xml")
            run = subprocess.run(["appstreamcli", "validate", "--strict", "--no-net", entry],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            release = ElementTree.parse(entry).getroot().find("releases/release")
            self.assertEqual(release.get("version"), control_fields()["Version"])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_packaged_program_tells_its_version_and_usage_without_a_display(self):
        root = tempfile.mkdtemp(prefix="orvi-deb-")
        try:
            subprocess.run(["dpkg-deb", "-x", PACKAGE, root], check=True, timeout=120)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            binary = os.path.join(root, "usr/bin/orvi")
            version = subprocess.run([binary, "--version"], env=env, capture_output=True,
                                     text=True, timeout=30)
            self.assertEqual((version.returncode, version.stdout),
                             (0, f"orvi {control_fields()['Version']}\n"))
            usage = subprocess.run([binary, "--help"], env=env, capture_output=True, text=True,
                                   timeout=30)
            self.assertEqual(usage.returncode, 0)
            self.assertTrue(usage.stdout.startswith("Usage: orvi"), usage.stdout)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_packaged_decoder_program_reads_a_heif_header_for_the_viewer(self):
        root = tempfile.mkdtemp(prefix="orvi-deb-")
        try:
            subprocess.run(["dpkg-deb", "-x", PACKAGE, root], check=True, timeout=120)
            program = os.path.join(root, "usr/libexec/orvi/orvi-decode")
            self.assertIn(", stripped", subprocess.run(["file", "-b", program], capture_output=True,
                                                       text=True, check=True).stdout)
            picture = os.path.join(root, "picture.heic")
            with open(os.path.join(ROOT, "fuzz/corpus/picture/seed-heic"), "rb") as seed:
                # The fuzzing seed's first byte picks its file ending; the picture follows.
                data = seed.read()[1:]
            with open(picture, "wb") as f:
                f.write(data)
            viewer, decoder = socket.socketpair()
            # Above the number the program finds it on, so that placing it cannot close it.
            end = fcntl.fcntl(decoder.fileno(), fcntl.F_DUPFD_CLOEXEC, 10)

            def place():
                os.dup2(end, 3)

            # The version of the records this build's viewer expects.
            run = subprocess.Popen([program, "5"], pass_fds=(3,), preexec_fn=place)
            os.close(end)
            decoder.close()
            # Only a program that hangs takes this long to answer.
            viewer.settimeout(60)
            with viewer, open(picture, "rb") as file:
                # The picture file beside the record's first byte, then the length of its
                # ending, the size to draw a drawing at (none), and the ending.
                socket.send_fds(viewer, [b"P"], [file.fileno()])
                viewer.sendall(struct.pack("=3q", 4, 0, 0) + b"heif")
                record = b""
                # A socket with a timeout does not wait for all of it: read on until it is there.
                while len(record) < 1 + 10 * 8:
                    piece = viewer.recv(1 + 10 * 8 - len(record))
                    if not piece:
                        break
                    record += piece
            run.wait(timeout=60)
            self.assertEqual(record[:1], b"H")
            width, height = struct.unpack("=2q", record[1:17])
            self.assertEqual((width, height), (24, 16))
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
