"""scripts/deb-src-entries.sh on apt trees of its own (APT_CONFIG), read back by apt itself:
the deb-src entries it prints must name what the machine's deb entries name, from either layout
of apt's sources, and apt must accept them."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "deb-src-entries.sh")

DEBIAN = "http://deb.debian.org/debian/"
SECURITY = "http://deb.debian.org/debian-security/"

DEB822_DEBIAN = """Types: deb
# a comment inside the stanza
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""

# name, files under etc/ (relative), --main-only, the (URI, suite, component) apt reads back
CASES = [
    ("one line as a minimal install writes it",
     {"sources.list": "deb http://deb.debian.org/debian bookworm main\n"}, False,
     {(DEBIAN, "bookworm", "main")}),
    ("one line with options, comments and blank lines",
     {"sources.list": "# deb http://old/ x main\n\n"
                      "deb [ arch=amd64 signed-by=/k.gpg ] http://deb.debian.org/debian "
                      "bookworm main contrib # two components\n"
                      "deb-src http://deb.debian.org/debian bookworm main\n"
                      "  deb http://deb.debian.org/debian-security bookworm-security main\n"},
     False,
     {(DEBIAN, "bookworm", "main"), (DEBIAN, "bookworm", "contrib"),
      (SECURITY, "bookworm-security", "main")}),
    ("a sources.list.d list beside an empty sources.list",
     {"sources.list": "",
      "sources.list.d/extra.list": "deb http://deb.debian.org/debian bookworm main\n"},
     False, {(DEBIAN, "bookworm", "main")}),
    ("deb822 as the installer writes it",
     {"sources.list.d/debian.sources": DEB822_DEBIAN}, False,
     {(DEBIAN, "bookworm", "main"), (DEBIAN, "bookworm-updates", "main"),
      (SECURITY, "bookworm-security", "main")}),
    ("deb822 without the security archive",
     {"sources.list.d/debian.sources": DEB822_DEBIAN}, True,
     {(DEBIAN, "bookworm", "main"), (DEBIAN, "bookworm-updates", "main")}),
    ("one line without the security archive",
     {"sources.list": "deb http://deb.debian.org/debian bookworm main\n"
                      "deb http://deb.debian.org/debian-security bookworm-security main\n"},
     True, {(DEBIAN, "bookworm", "main")}),
    ("a disabled stanza and a deb-src one are passed over",
     {"sources.list.d/a.sources": "Types: deb\nURIs: http://deb.debian.org/debian\n"
                                  "Suites: bookworm\nComponents: main\nEnabled: no\n\n"
                                  "Types: deb-src\nURIs: http://deb.debian.org/debian\n"
                                  "Suites: bookworm\nComponents: main\n",
      "sources.list.d/b.sources": "Types: deb\nURIs: http://deb.debian.org/debian-security\n"
                                  "Suites: bookworm-security\nComponents: main\n"},
     False, {(SECURITY, "bookworm-security", "main")}),
    ("both layouts at once",
     {"sources.list": "deb http://deb.debian.org/debian bookworm main\n",
      "sources.list.d/security.sources": "Types: deb\nURIs: http://deb.debian.org/debian-security\n"
                                         "Suites: bookworm-security\nComponents: main\n"},
     False, {(DEBIAN, "bookworm", "main"), (SECURITY, "bookworm-security", "main")}),
    ("no deb entry at all", {"sources.list": "# nothing\n"}, False, set()),
]


def apt_tree(top, files):
    """An apt configuration whose sources, lists and cache are all under top."""
    for sub in ("etc/sources.list.d", "etc/apt.conf.d", "etc/preferences.d", "state/lists",
                "cache/archives/partial"):
        os.makedirs(os.path.join(top, sub), exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(top, "etc", name), "w") as f:
            f.write(text)
    config = os.path.join(top, "apt.conf")
    with open(config, "w") as f:
        f.write(f'Dir::Etc "{top}/etc/";\nDir::State "{top}/state/";\n'
                f'Dir::Cache "{top}/cache/";\n')
    return dict(os.environ, APT_CONFIG=config)


def source_targets(env):
    """What apt reads from the tree as source indexes: (URI, suite, component)."""
    listed = subprocess.run(
        ["apt-get", "indextargets", "--no-release-info", "Identifier: Sources",
         "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)"],
        env=env, capture_output=True, text=True, check=True, timeout=60).stdout
    return {tuple(line.split()) for line in listed.splitlines() if line.strip()}


class DebSrcEntries(unittest.TestCase):
    def test_entries_name_what_the_deb_entries_name(self):
        for name, files, main_only, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as given, \
                    tempfile.TemporaryDirectory() as written:
                run = subprocess.run([SCRIPT, *(["--main-only"] if main_only else [])],
                                     env=apt_tree(given, files), capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                if not expected:
                    self.assertEqual(run.stdout, "")
                    continue
                env = apt_tree(written, {"sources.list.d/orvi-src.sources": run.stdout})
                self.assertEqual(source_targets(env), expected, run.stdout)

    def test_the_key_goes_with_its_entry(self):
        with tempfile.TemporaryDirectory() as given:
            files = {"sources.list": "deb [signed-by=/usr/share/keyrings/k.gpg] "
                                     "http://deb.debian.org/debian bookworm main\n",
                     "sources.list.d/debian.sources": DEB822_DEBIAN}
            printed = subprocess.run([SCRIPT], env=apt_tree(given, files), capture_output=True,
                                     text=True, check=True, timeout=60).stdout
        stanzas = [s for s in printed.split("\n\n") if s.strip()]
        self.assertIn("Signed-By: /usr/share/keyrings/k.gpg", stanzas[0])
        self.assertTrue(all("Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" in s
                            for s in stanzas[1:]), printed)


if __name__ == "__main__":
    unittest.main()
