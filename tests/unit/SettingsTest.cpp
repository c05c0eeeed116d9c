/*
 * Checks that the main form takes the window's place, size and colour from an ini file at start
 * and puts them back at exit. FormCreate reads the file, then moves the window and sets the canvas
 * brush; FormDestroy merges the current values into the file as it stands at that moment. The
 * file's path follows Window.Executable, so a test that moves the executable does so before it
 * stores a file and starts the form. The failure tests spoil the start or the exit with a FIFO,
 * file modes, a size limit or a full disk, then compare what is left with what was there. Two
 * plain tables check the settings path and the number notations without a form.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/IniFile.h"
#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

// Gives a test a window and a form on it, neither started: the test calls FormCreate and
// FormDestroy itself, so it can change the file, the bounds or the user in between.
class Settings : public testing::Test {
 protected:
  // Worked out anew at each call, so Store and Stored follow a test that points Window.Executable
  // at another folder.
  std::string IniPath() const { return Window.Executable + ".ini"; }
  void Store(const std::string& Content) const { test::WriteFile(IniPath(), Content); }
  std::string Stored() const { return test::ReadFile(IniPath()); }
  // A whole run with nothing changed in between: what the file holds afterwards comes from the
  // start's values alone.
  void Run() {
    Form.FormCreate({});
    Form.FormDestroy();
  }
  // The section as the exit writes it where the file had none. The order of the keys matters, as
  // the tests compare bytes: missing keys are added in this order too.
  static std::string Form6(int L, int T, int W, int H, int Color = 16711680) {
    return "[form]\r\nleft=" + std::to_string(L) + "\r\ntop=" + std::to_string(T) +
           "\r\nwidth=" + std::to_string(W) + "\r\nheight=" + std::to_string(H) +
           "\r\ncolor=" + std::to_string(Color) + "\r\n";
  }

  test::FakeWindow Window;
  // Built from references into Window, so it must stay declared after it: members are made in this
  // order and destroyed in the reverse one.
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

// Takes one form through start and exit for each content, checking the window after the start and
// the exact bytes after the exit.
TEST_F(Settings, ValuesReadAndBytesWrittenAtExit) {
  struct Case {
    const char* What;
    std::string Content;
    TRect Bounds;  // left, top, width, height after the start
    // The brush as read, before the exit trims it for the file.
    TColor Brush;
    std::string After;
  };
  // A missing place is centred, here as on a screen of 1920 x 1080: width 1000 gives left (1920 -
  // 1000) / 2 = 460. Sizes of zero or less, or that are no number, become 320 x 240, and positive
  // ones under 40 become 40. Keys already there keep their spelling and order, the missing ones
  // follow at the end of the section, and one blank line parts sections. Of two [form] sections
  // the first counts. Colour 305419896 is 0x12345678: the brush keeps it whole, the file gets the
  // low three bytes, 0x345678 = 3430008.
  const std::vector<Case> Cases = {
      {"no file", "", {800, 420, 320, 240}, 16711680, Form6(800, 420, 320, 240)},
      {"place only",
       "[form]\r\nleft=10\r\ntop=20\r\n",
       {10, 20, 320, 240},
       16711680,
       Form6(10, 20, 320, 240)},
      {"width only",
       "[form]\nwidth=1000\n",
       {460, 420, 1000, 240},
       16711680,
       "[form]\r\nwidth=1000\r\nleft=460\r\ntop=420\r\nheight=240\r\ncolor=16711680\r\n"},
      {"mixed case, junk values, hexadecimal",
       "[FORM]\nLeft=5\nWIDTH=12px\nHeight=abc\ntop=\ncolor=$140\n",
       {5, 420, 320, 240},
       320,
       "[FORM]\r\nLeft=5\r\nWIDTH=320\r\nHeight=240\r\ntop=420\r\ncolor=320\r\n"},
      {"quotes, blanks, 0x",
       "[form]\n  width = \"500\"  \n height= 0x140 \n",
       {710, 380, 500, 320},
       16711680,
       "[form]\r\nwidth=500\r\nheight=320\r\nleft=710\r\ntop=380\r\ncolor=16711680\r\n"},
      {"negative sizes: a window that can be seen, centred",
       "[form]\r\nwidth=-5\r\nheight=-7\r\n",
       {800, 420, 320, 240},
       16711680,
       "[form]\r\nwidth=320\r\nheight=240\r\nleft=800\r\ntop=420\r\ncolor=16711680\r\n"},
      {"sizes of a pixel, as a drag past the other edge once left",
       "[form]\r\nleft=10\r\ntop=20\r\nwidth=1\r\nheight=39\r\n",
       {10, 20, 40, 40},
       16711680,
       Form6(10, 20, 40, 40)},
      {"sizes of zero at a stored place",
       "[form]\r\nleft=10\r\ntop=20\r\nwidth=0\r\nheight=0\r\n",
       {10, 20, 320, 240},
       16711680,
       Form6(10, 20, 320, 240)},
      {"colour with a top byte",
       "[form]\r\ncolor=305419896\r\n",
       {800, 420, 320, 240},
       305419896,
       "[form]\r\ncolor=3430008\r\nleft=800\r\ntop=420\r\nwidth=320\r\nheight=240\r\n"},
      {"byte-order mark, read past and kept",
       "\xEF\xBB\xBF[form]\r\nwidth=400\r\n",
       {760, 420, 400, 240},
       16711680,
       "\xEF\xBB\xBF[form]\r\nwidth=400\r\nleft=760\r\ntop=420\r\nheight=240\r\n"
       "color=16711680\r\n"},
      {"byte-order mark before a comment",
       "\xEF\xBB\xBF; mine\r\n[form]\r\nleft=1\r\n",
       {1, 420, 320, 240},
       16711680,
       "\xEF\xBB\xBF; mine\r\n[form]\r\nleft=1\r\ntop=420\r\nwidth=320\r\nheight=240\r\n"
       "color=16711680\r\n"},
      {"comment before the first section, blank lines, other sections",
       "; mine\r\nfoo=bar\r\n[form]\r\nwidth=400\r\n\r\n\r\n[other]\r\nx=1\r\n; c\r\n",
       {760, 420, 400, 240},
       16711680,
       "; mine\r\nfoo=bar\r\n[form]\r\nwidth=400\r\nleft=760\r\ntop=420\r\nheight=240\r\n"
       "color=16711680\r\n\r\n[other]\r\nx=1\r\n; c\r\n"},
      {"line without =",
       "[form]\r\njunk\r\n",
       {800, 420, 320, 240},
       16711680,
       "[form]\r\n=junk\r\nleft=800\r\ntop=420\r\nwidth=320\r\nheight=240\r\ncolor=16711680\r\n"},
      {"two copies of the section",
       "[form]\r\nwidth=400\r\n[Form]\r\nwidth=500\r\nheight=100\r\n",
       {760, 420, 400, 240},
       16711680,
       "[form]\r\nwidth=400\r\nleft=760\r\ntop=420\r\nheight=240\r\ncolor=16711680\r\n\r\n"
       "[Form]\r\nwidth=500\r\nheight=100\r\n"},
      {"lone carriage returns, lines before any section",
       "junk=1\r[form]\rwidth=400\rheight=100",
       {760, 490, 400, 100},
       16711680,
       "[form]\r\nwidth=400\r\nheight=100\r\nleft=760\r\ntop=490\r\ncolor=16711680\r\n"},
      {"other section first, off-screen place",
       "[x]\r\n[form]\r\nleft=-5000\r\ntop=99999\r\n",
       {-5000, 99999, 320, 240},
       16711680,
       "[x]\r\n\r\n[form]\r\nleft=-5000\r\ntop=99999\r\nwidth=320\r\nheight=240\r\n"
       "color=16711680\r\n"},
  };
  for (const Case& C : Cases) {
    // The case before left its file here, and an empty Content stands for no file at all, not for
    // an empty one.
    fs::remove(IniPath());
    if (!C.Content.empty()) Store(C.Content);
    // Bounds that no case expects, so a start that leaves the window where it is cannot pass.
    Window.Bounds = {0, 236, 673, 240};
    Form.FormCreate({});
    EXPECT_EQ(Window.Bounds, C.Bounds) << C.What;
    EXPECT_EQ(Window.FCanvas.Brush, C.Brush) << C.What;
    Form.FormDestroy();
    EXPECT_EQ(Stored(), C.After) << C.What;
  }
}

// Centring divides a difference that is negative when the window is wider than the screen: (1024 -
// 1025) / 2 must give 0 and (1024 - 1027) / 2 must give -1, where rounding down would give -1 and
// -2. The form is started again for each case without an exit, so the file holds just the stored
// width.
TEST_F(Settings, DefaultPlaceIsTruncatedTowardZero) {
  struct Case {
    int32_t ScreenWidth, Width, Left;
  };
  for (const Case& C :
       {Case{1920, 320, 800}, Case{1366, 321, 522}, Case{1024, 1025, 0}, Case{1024, 1027, -1}}) {
    Store("[form]\r\nwidth=" + std::to_string(C.Width) + "\r\n");
    Window.Screen = {C.ScreenWidth, 768};
    Form.FormCreate({});
    EXPECT_EQ(Window.Bounds.Left, C.Left) << C.ScreenWidth << " " << C.Width;
  }
}

// Only what follows the last dot of the file's own name is replaced. A dot in a folder's name, as
// in /opt/v.d/orvi, does not count, and a name without an extension gets .ini added.
TEST(SettingsPath, ExtensionIsReplaced) {
  struct Case {
    const char* Executable;
    const char* Settings;
  };
  for (const Case& C : {Case{"C:\\Tools\\viewer.exe", "C:\\Tools\\viewer.ini"},
                        Case{"/opt/viewer/viewer", "/opt/viewer/viewer.ini"},
                        Case{"C:\\Tools\\viewer.old.exe", "C:\\Tools\\viewer.old.ini"},
                        Case{"C:\\Pics.d\\viewer", "C:\\Pics.d\\viewer.ini"},
                        Case{"/opt/v.d/orvi", "/opt/v.d/orvi.ini"}, Case{"orvi", "orvi.ini"}}) {
    EXPECT_EQ(SettingsPathFor(C.Executable), C.Settings);
  }
}

// Hexadecimal digits fill 32 bits and are read as a signed number, so $FFFFFFFF is -1, while a
// 33rd bit or a decimal past 2147483647 gives no value. A sign may stand before the $: -$10 is
// -16. Quotes are taken off only as a matching pair, and anything left over after the digits
// spoils the whole value.
TEST(IniInteger, Notations) {
  struct Case {
    const char* Value;
    std::optional<int32_t> Expected;
  };
  for (const Case& C : {Case{"320", 320},
                        Case{"+7", 7},
                        Case{"-7", -7},
                        Case{" \t12", 12},
                        Case{"$140", 320},
                        Case{"0x140", 320},
                        Case{"-$10", -16},
                        Case{"$FFFFFFFF", -1},
                        Case{"'5'", 5},
                        Case{"\"500\"", 500},
                        Case{"2147483647", 2147483647},
                        Case{"-2147483648", INT32_MIN},
                        Case{"2147483648", std::nullopt},
                        Case{"$100000000", std::nullopt},
                        Case{"12px", std::nullopt},
                        Case{"abc", std::nullopt},
                        Case{"", std::nullopt},
                        Case{"-", std::nullopt},
                        Case{"$", std::nullopt},
                        Case{"\"", std::nullopt},
                        Case{"1 2", std::nullopt},
                        Case{"\"5'", std::nullopt}}) {
    EXPECT_EQ(ParseIniInteger(C.Value), C.Expected) << C.Value;
  }
}

TEST_F(Settings, UnreadableFileAtStartFailsBeforeTheSettingsApply) {
  // A FIFO stands at the path but is no regular file. Unlike a file without read permission, it
  // serves for root too, whom modes do not stop; a plain blocking open for reading would wait here
  // for a writer.
  ASSERT_EQ(mkfifo(IniPath().c_str(), 0600), 0);
  Window.Bounds = {0, 236, 673, 240};
  EXPECT_THROW(Form.FormCreate({}), Exception);
  // The bounds, the white brush and the file index of -1 are the state before the start: the
  // exception has to come before the first of them changes.
  EXPECT_EQ(Window.Bounds, (TRect{0, 236, 673, 240}));
  EXPECT_EQ(Window.FCanvas.Brush, clWhite);
  EXPECT_EQ(Form.FileIndex, -1);
}

// A start that fails before the settings are read shows the built-in window; its exit must not
// put those bounds and white over what the user had stored.
TEST_F(Settings, StartThatNeverReadTheSettingsWritesNoneAtExit) {
  // All five values differ from the window's bounds and white, so an exit that writes shows up in
  // the file.
  const std::string Mine = Form6(10, 20, 300, 200, 255);
  test::TempDir Dir;
  const std::string Broken = Dir / "broken.lnk";
  test::WriteFile(Broken, "not a shortcut");
  struct Case {
    const char* What;
    std::function<void()> Start;
  };
  // Both cases end with Mine in a regular file that could be written. What keeps the exit from
  // writing is thus the failed start, not the state of the file.
  for (const Case& C : {
           Case{"unreadable shortcut named at start",
                [&] {
                  // The settings file itself is sound here; the shortcut fails the start before
                  // its turn comes.
                  Store(Mine);
                  EXPECT_THROW(Form.FormCreate({Broken}), Exception);
                }},
           Case{"settings file unreadable at start",
                [&] {
                  // mkfifo fails where a file exists, and the case before left one.
                  fs::remove(IniPath());
                  ASSERT_EQ(mkfifo(IniPath().c_str(), 0600), 0);
                  EXPECT_THROW(Form.FormCreate({}), Exception);
                  // The FIFO gives way to a regular file before the exit, so that the exit could
                  // write and the test can read the content back.
                  fs::remove(IniPath());
                  Store(Mine);
                }},
       }) {
    Window.Bounds = {0, 236, 673, 240};
    C.Start();
    EXPECT_EQ(Window.Bounds, (TRect{0, 236, 673, 240})) << C.What;
    // With nothing read at start the exit has nothing to save and must end without an exception.
    Form.FormDestroy();
    EXPECT_EQ(Stored(), Mine) << C.What;
  }
}

// An exit that cannot save must say so by an exception and leave both the file and its folder as
// they were.
TEST_F(Settings, WhatCannotBeWrittenAtExitIsLeftAsItWas) {
  const std::string Mine = "; keep me\r\n[form]\r\nwidth=400\r\n[other]\r\nk=v\r\n";
  struct Case {
    const char* What;
    std::function<void(const std::string& Folder)> Prepare;
  };
  for (const Case& C : {
           Case{"read-only file", [&](const std::string&) { chmod(IniPath().c_str(), 0444); }},
           Case{"read-only folder and file",
                [&](const std::string& Folder) {
                  chmod(IniPath().c_str(), 0444);
                  chmod(Folder.c_str(), 0555);
                }},
       }) {
    test::TempDir Dir;
    Window.Executable = Dir / "orvi";
    Store(Mine);
    // Started while the file can still be read and written, so the failure belongs to the exit
    // alone.
    Form.FormCreate({});
    {
      // Modes do not hold root back, so the exit runs as another user when the folder is closed to
      // writing.
      test::Unprivileged AsUser(Dir.Path());
      C.Prepare(Dir.Path());
      EXPECT_THROW(Form.FormDestroy(), Exception) << C.What;
      // Opened again, as entries of a folder without write permission cannot be removed by an
      // ordinary user.
      chmod(Dir.Path().c_str(), 0755);
    }
    EXPECT_EQ(Stored(), Mine) << C.What;
    // The one entry is the settings file; a temporary file forgotten after the failure would make
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1)
        << C.What << ": no file left behind";
  }
}

// With the folder at 0555 no new file can be made in it to take the old one's place, so the exit
// has to write into the existing file.
TEST_F(Settings, ReadOnlyFolderWithWritableFileIsRewrittenInPlace) {
  test::TempDir Dir;
  Window.Executable = Dir / "orvi";
  Store("[other]\r\nk=v\r\n");
  Form.FormCreate({});
  {
    test::Unprivileged AsUser(Dir.Path());
    chmod(Dir.Path().c_str(), 0555);
    Form.FormDestroy();
    chmod(Dir.Path().c_str(), 0755);
  }
  // A file without a [form] section gets one at its end, after a blank line.
  EXPECT_EQ(Stored(), "[other]\r\nk=v\r\n\r\n" + Form6(800, 420, 320, 240));
}

TEST_F(Settings, InstalledCopyKeepsItsSettingsInTheUsersConfigFolder) {
  // The executable's folder belongs to root and the user cannot write it, as /usr/bin.
  test::TempDir Exe;
  Window.Executable = Exe / "orvi";
  // The environment belongs to the whole test process, so HOME is kept here and put back after the
  // loop for the tests that follow.
  const std::string OldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  struct Case {
    const char* What;
    const char* ConfigHome;  // relative to the user's home; none for the default
    const char* Stored;
  };
  for (const Case& C : {Case{"XDG_CONFIG_HOME", "cfg", "cfg/orvi/orvi.ini"},
                        Case{"the default", nullptr, ".config/orvi/orvi.ini"}}) {
    test::TempDir Home;
    setenv("HOME", Home.Path().c_str(), 1);
    if (C.ConfigHome) {
      setenv("XDG_CONFIG_HOME", (Home / C.ConfigHome).c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    const std::string Stored = Home / C.Stored;
    {
      test::Unprivileged AsUser(Home.Path());
      // Forms of their own, made after the environment is set, stand for two runs of the program
      // one after the other; the fixture's form takes no part.
      TMainForm First{Window, Window.Pictures, test::HostSystem()};
      First.FormCreate({});
      First.FormDestroy();
      EXPECT_EQ(test::ReadFile(Stored), Form6(800, 420, 320, 240)) << C.What;
      // The folder did not exist before: the exit made it, open to its owner alone.
      EXPECT_EQ(fs::status(fs::path(Stored).parent_path()).permissions(), fs::perms(0700));
      // Values unlike those the first run wrote and left in the window, so the second start passes
      // only if it reads this very file.
      test::WriteFile(Stored, Form6(10, 20, 300, 200));
      TMainForm Next{Window, Window.Pictures, test::HostSystem()};
      Next.FormCreate({});
      EXPECT_EQ(Window.Bounds, (TRect{10, 20, 300, 200})) << C.What;
    }
    EXPECT_FALSE(fs::exists(IniPath())) << C.What << ": nothing beside the executable";
  }
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", OldHome.c_str(), 1);
}

// The start takes the folder for a missing file and uses the defaults, but the exit cannot put a
// file in its place and must fail without removing it.
TEST_F(Settings, FolderInPlaceOfTheFileCountsAsNoFileAndStays) {
  fs::create_directory(IniPath());
  Form.FormCreate({});
  EXPECT_EQ(Window.Bounds, (TRect{800, 420, 320, 240}));
  EXPECT_THROW(Form.FormDestroy(), Exception);
  EXPECT_TRUE(fs::is_directory(IniPath()));
}

TEST_F(Settings, WriteFailingPartWayKeepsTheOldFile) {
  const std::string Mine =
      "; comments\r\n[form]\r\nwidth=400\r\n[other]\r\n" + std::string(300, 'x') + "=1\r\n";
  Store(Mine);
  Form.FormCreate({});
  {
    // The rewritten text is over 300 bytes long, so writing breaks off at 200. The old file can
    // only survive whole if the new text does not go straight into it.
    test::FileSizeLimit Full(200);
    EXPECT_THROW(Form.FormDestroy(), Exception);
  }
  EXPECT_EQ(Stored(), Mine);
  EXPECT_EQ(std::distance(fs::directory_iterator(Window.Folder.Path()), fs::directory_iterator()),
            1);
}

TEST_F(Settings, ExitReplacesTheFileOnceWithAllFiveValues) {
  // Room for two of the five new lines only: a write per key would leave a half-updated file.
  const std::string Mine = "[form]\r\n";
  Store(Mine);
  Form.FormCreate({});
  {
    // The section line takes 8 bytes, left=800 and top=420 with their line ends 10 and 9, together
    // 27; width=320 would need 11 more and pass the 30.
    test::FileSizeLimit Full(30);
    EXPECT_THROW(Form.FormDestroy(), Exception);
  }
  EXPECT_EQ(Stored(), Mine);
}

// Root may write a file of mode 0444, and replacing a file by renaming needs write permission on
// the folder only. The system would therefore let some of these exits through, and the viewer has
// to heed the mode itself.
TEST_F(Settings, ReadOnlyFileIsRefusedForEveryUser) {
  const std::string Mine = "[form]\r\nwidth=400\r\n";
  for (const bool AsUser : {false, true}) {
    test::TempDir Dir;
    Window.Executable = Dir / "orvi";
    Store(Mine);
    Form.FormCreate({});
    chmod(IniPath().c_str(), 0444);
    {
      std::optional<test::Unprivileged> User;
      // Without a user set here the exit runs as the test process, which may be root.
      if (AsUser) User.emplace(Dir.Path());
      EXPECT_THROW(Form.FormDestroy(), Exception) << (AsUser ? "as a user" : "as this process");
    }
    EXPECT_EQ(Stored(), Mine);
    EXPECT_EQ(fs::status(IniPath()).permissions(), fs::perms(0444));
  }
}

TEST_F(Settings, LinkIsWrittenThroughAndModeKept) {
  const std::string Real = Window.Folder / "real.ini";
  test::WriteFile(Real, "[form]\r\nwidth=400\r\n");
  // A mode other than the usual 0644 of a new file, so a replacement that does not carry the mode
  // over is noticed.
  chmod(Real.c_str(), 0640);
  fs::create_symlink(Real, IniPath());
  Run();
  // A new file renamed over the link's own path would leave a regular file here and the real one
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(IniPath()));
  EXPECT_EQ(test::ReadFile(Real),
            "[form]\r\nwidth=400\r\nleft=760\r\ntop=420\r\nheight=240\r\ncolor=16711680\r\n");
  struct stat Status {};
  stat(Real.c_str(), &Status);
  // The mask drops the file type, which st_mode holds beside the permission bits.
  EXPECT_EQ(Status.st_mode & 07777, 0640u);
}

// The exit must read the file again rather than write back what it saw at start, when there was
// none. Of the other program's content just the five keys are overwritten: width=999 becomes 3,
// and [theirs] stays. The bounds of 3 x 4 are written as they are, since the least size of 40 is
// applied on reading.
TEST_F(Settings, ChangesByAnotherProgramWhileRunningSurvive) {
  Form.FormCreate({});
  Store("[form]\r\nwidth=999\r\n[theirs]\r\na=b\r\n");
  Window.Bounds = {1, 2, 3, 4};
  Form.FormDestroy();
  EXPECT_EQ(Stored(),
            "[form]\r\nwidth=3\r\nleft=1\r\ntop=2\r\nheight=4\r\ncolor=16711680\r\n\r\n"
            "[theirs]\r\na=b\r\n");
}

// A real file system with no room for the rewrite: a small tmpfs of its own, where mounting is
// allowed (root); elsewhere the test says why it cannot run.
TEST_F(Settings, FullFileSystemKeepsTheOldFile) {
  test::TempDir Mount;
  const std::string Options = "size=64k";
  if (mount("tmpfs", Mount.Path().c_str(), "tmpfs", 0, Options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  Window.Executable = Mount / "orvi";
  const std::string Mine = "; mine\r\n[form]\r\n[other]\r\n" + std::string(20000, 'k') + "=1\r\n";
  Store(Mine);
  Form.FormCreate({});
  // Filled after the start: of 65536 bytes the settings take 20029 and the filler 36000, which
  // leaves under 10000, too few for a second copy of the settings.
  test::WriteFile(Mount / "filler", std::string(36000, 'f'));
  EXPECT_THROW(Form.FormDestroy(), Exception);
  EXPECT_EQ(Stored(), Mine);
  // The settings file and the filler; a third entry would be a partly written copy left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Mount.Path()), fs::directory_iterator()), 2);
  // A folder cannot be removed while a file system is mounted on it, so this comes before Mount
  // goes out of scope.
  umount(Mount.Path().c_str());
}

TEST_F(Settings, LargeFileWithForeignContentSurvives) {
  std::string Big = "; a large, hand-kept settings file\r\n[form]\r\nwidth=400\r\n";
  // Grows just past ten million bytes, which must stay within MaxSettingsBytes, or the start would
  // refuse the file.
  for (int I = 0; Big.size() < 10'000'000; ++I) {
    Big += "[section" + std::to_string(I) + "]\r\n";
    for (int K = 0; K < 20; ++K)
      Big += "key" + std::to_string(K) + "=" + std::string(40, 'v') + "\r\n";
  }
  Store(Big);
  Run();
  const std::string After = Stored();
  const std::string FormPart =
      "[form]\r\nwidth=400\r\nleft=760\r\ntop=420\r\nheight=240\r\ncolor=16711680\r\n\r\n";
  ASSERT_GT(After.size(), Big.size());
  // The rewrite parts sections by blank lines that Big does not have, so the whole texts differ.
  // The pieces compared below each lie inside one section: its twenty lines of at least 47 bytes
  // exceed the 200 and 100 bytes taken.
  EXPECT_EQ(After.substr(0, After.find("[section0]")),
            "; a large, hand-kept settings file\r\n" + FormPart);
  EXPECT_EQ(After.substr(After.find("[section1]"), 200), Big.substr(Big.find("[section1]"), 200));
  EXPECT_EQ(After.substr(After.size() - 100), Big.substr(Big.size() - 100));
}

// A settings file is a few lines; one past the size the viewer reads is neither read at start nor
// written over at exit, whatever it holds, so that no strange file holds up the window, the close
// or the disk. Nor does the exit write a file past that size from one just short of it.
TEST_F(Settings, FileLargerThanTheViewerReadsIsNeitherReadNorWrittenOver) {
  const std::string Keys = "[form]\r\nwidth=400\r\n";
  const auto LinesTo = [&](size_t Size) {
    std::string Text = Keys;
    while (Text.size() < Size) Text += "; " + std::string(60, 'x') + "\r\n";
    // The loop overshoots by part of a line, so the text is cut to the exact size, if need be in
    // the middle of a comment.
    Text.resize(Size);
    return Text;
  };
  struct Case {
    const char* What;
    std::function<void()> Make;
    // Whether the start accepts the file; this also decides which of the two calls must throw.
    bool Read;
  };
  // The sparse file has its length from truncate, which adds zeros without taking up the disk
  // space. The last case has room for 8 more bytes, and the line left=760 with its line end alone
  // needs 10, so the start succeeds and the exit must refuse.
  const Case Cases[] = {
      {"a sparse file of 100 MB that begins with the keys",
       [&] {
         Store(Keys);
         ASSERT_EQ(truncate(IniPath().c_str(), 100'000'000), 0);
       },
       false},
      {"lines one byte past the size", [&] { Store(LinesTo(MaxSettingsBytes + 1)); }, false},
      {"lines that the five values would take past the size",
       [&] { Store(LinesTo(MaxSettingsBytes - 8)); }, true},
  };
  for (const Case& C : Cases) {
    C.Make();
    const auto Size = fs::file_size(IniPath());
    // The size alone would miss a rewrite of equal length; the time of the last write shows that
    // too, without reading 100 MB back.
    const auto Written = fs::last_write_time(IniPath());
    Window.Bounds = {0, 236, 673, 240};
    if (C.Read) {
      Form.FormCreate({});
      EXPECT_EQ(Window.Width(), 400) << C.What;
      EXPECT_THROW(Form.FormDestroy(), Exception) << C.What;
    } else {
      EXPECT_THROW(Form.FormCreate({}), Exception) << C.What;
      EXPECT_EQ(Window.Bounds, (TRect{0, 236, 673, 240})) << C.What;
      // Nothing was read, so the exit leaves the file alone and does not throw, unlike the case
      // above where the values were read but do not fit.
      Form.FormDestroy();
    }
    EXPECT_EQ(fs::file_size(IniPath()), Size) << C.What;
    EXPECT_EQ(fs::last_write_time(IniPath()), Written) << C.What;
  }
}

// Both copies start before either ends. The second exit finds the [form] section of the first and
// sets its own values there instead of adding another section, so the last to end wins and
// [theirs] outlives both.
TEST_F(Settings, TwoCopiesEndingOneAfterTheOther) {
  Store("[theirs]\r\nkeep=1\r\n");
  test::FakeWindow OtherWindow;
  // The same executable gives both windows the same settings file.
  OtherWindow.Executable = Window.Executable;
  TMainForm Other{OtherWindow, OtherWindow.Pictures, test::HostSystem()};
  Form.FormCreate({});
  Other.FormCreate({});
  Window.Bounds = {1, 1, 100, 100};
  OtherWindow.Bounds = {2, 2, 200, 200};
  Form.FormDestroy();
  Other.FormDestroy();
  EXPECT_EQ(Stored(), "[theirs]\r\nkeep=1\r\n\r\n" + Form6(2, 2, 200, 200));
}

}  // namespace
}  // namespace orvi
