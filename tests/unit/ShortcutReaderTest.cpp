#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/ShortcutReader.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

std::string FailureOf(const std::string& Bytes) {
  try {
    ReadShortcutTarget(Bytes);
  } catch (const Exception& Failure) {
    return Failure.what();
  }
  return "no failure";
}

std::string TargetOrFailure(const std::string& Bytes) {
  try {
    return ReadShortcutTarget(Bytes);
  } catch (const Exception& Failure) {
    return std::string("failure: ") + Failure.what();
  }
}

void PutU32At(std::string& Bytes, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) Bytes[At + I] = static_cast<char>((V >> (8 * I)) & 0xFF);
}

TEST(ShortcutReader, ReadsTheLocalPathOfAWrittenShortcut) {
  EXPECT_EQ(ReadShortcutTarget(test::MakeShortcut("/tmp/pics/a.png")), "/tmp/pics/a.png");
  EXPECT_EQ(ReadShortcutTarget(test::MakeShortcut("/tmp/Süß/播放.jpg")), "/tmp/Süß/播放.jpg");
}

TEST(ShortcutReader, EveryTruncationFailsAsUnreadable) {
  const std::string Link = test::MakeShortcut("/tmp/pics/a.png");
  // Without its four-byte terminal block the link is still whole.
  for (size_t Length = 0; Length + 4 < Link.size(); ++Length) {
    EXPECT_EQ(FailureOf(Link.substr(0, Length)), ShortcutUnreadable) << "length " << Length;
  }
}

TEST(ShortcutReader, MalformedStructuresFailCleanly) {
  const std::string Good = test::MakeShortcut("/tmp/pics/a.png");
  const size_t InfoAt = 0x4C;
  struct Case {
    const char* What;
    size_t At;
    uint32_t Value;
    const char* Expected;
  };
  for (const Case& C : {
           Case{"header size", 0, 0x4D, ShortcutUnreadable},
           Case{"class id", 4, 0xDEADBEEF, ShortcutUnreadable},
           Case{"link info size past the end", InfoAt, 0x7FFFFFFF, ShortcutUnreadable},
           Case{"link info size too small", InfoAt, 2, ShortcutUnreadable},
           Case{"base path offset past the link info", InfoAt + 28, 0xFFFFFF00, ShortcutUnreadable},
           Case{"suffix offset past the link info", InfoAt + 32, 0x7FFFFFFF, ShortcutUnreadable},
           Case{"no local path flag", InfoAt + 8, 0, ShortcutWithoutPath},
           Case{"network flag without a relative link", InfoAt + 8, 3, ShortcutUnreadable},
           Case{"offset inside the link info header", InfoAt + 28, 8, ShortcutUnreadable},
           Case{"no link info flag", 20, 0x80, ShortcutWithoutPath},
           Case{"id list flag with a list past the end", 20, 0x83, ShortcutUnreadable},
           Case{"string data flags past the end", 20, 0xFE, ShortcutUnreadable},
       }) {
    std::string Bytes = Good;
    PutU32At(Bytes, C.At, C.Value);
    EXPECT_EQ(FailureOf(Bytes), C.Expected) << C.What;
  }
}

TEST(ShortcutReader, ExtraBlockRunningPastTheEndIsUnreadable) {
  std::string Link = test::MakeShortcut("/tmp/a.png");
  PutU32At(Link, Link.size() - 4, 0x100);
  Link += std::string(20, 'x');
  EXPECT_EQ(FailureOf(Link), ShortcutUnreadable);
}

TEST(ShortcutReader, IdListGivesAPathOnlyFromADrive) {
  using namespace test;
  const TClassId Documents = {0xD0, 0x9A, 0xD3, 0xFD, 0x8F, 0x23, 0xAF, 0x46,
                              0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7};
  const TClassId ControlPanel = {0x20, 0x20, 0xEC, 0x21, 0xEA, 0x3A, 0x69, 0x10,
                                 0xA2, 0xDD, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
  const std::string Computer = RootFolderItem(MyComputer);
  const std::string Failure = std::string("failure: ") + ShortcutWithoutPath;
  struct Case {
    const char* What;
    std::vector<std::string> Items;
    std::string Expected;
  };
  for (const Case& C : {
           Case{"drive and files",
                {Computer, DriveItem("C:\\"), FileEntryItem("Users"), FileEntryItem("Süß.jpg")},
                "C:\\Users\\Süß.jpg"},
           Case{"other volume type with a drive's name",
                {Computer, VolumeItem(0x23, "E:\\"), FileEntryItem("a.jpg")},
                "E:\\a.jpg"},
           Case{"drive alone", {Computer, DriveItem("D:\\")}, "D:\\"},
           Case{"My Computer alone", {Computer}, Failure},
           Case{"known folder", {Computer, KnownFolderItem(Documents)}, Failure},
           Case{"file in a known folder",
                {Computer, KnownFolderItem(Documents), FileEntryItem("a.jpg")},
                Failure},
           Case{"known folder type with a drive's name",
                {Computer, VolumeItem(0x2E, "C:\\"), FileEntryItem("a.jpg")},
                Failure},
           Case{"shell folder by class id", {Computer, RootFolderItem(ControlPanel)}, Failure},
           Case{"volume not named by a drive letter",
                {Computer, DriveItem("Music"), FileEntryItem("a.jpg")},
                Failure},
           Case{
               "drive under another root", {RootFolderItem(Documents), DriveItem("C:\\")}, Failure},
       }) {
    EXPECT_EQ(TargetOrFailure(MakeIdListShortcut(C.Items)), C.Expected) << C.What;
  }
}

TEST(ShortcutReader, ResolveShortcut) {
  test::TempDir Dir;
  test::WriteFile(Dir / "a.lnk", test::MakeShortcut("/somewhere/b.jpg"));
  test::WriteFile(Dir / "bad.lnk", "not a link");
  std::filesystem::create_directory(Dir / "folder.lnk");
  EXPECT_EQ(ResolveShortcut(Dir / "a.lnk"), "/somewhere/b.jpg");
  EXPECT_EQ(ResolveShortcut(Dir / "A.LNK"), Dir / "A.LNK");
  EXPECT_EQ(ResolveShortcut(Dir / "missing.lnk"), "");
  EXPECT_EQ(ResolveShortcut(Dir / "folder.lnk"), "");
  EXPECT_EQ(ResolveShortcut("lnk"), "lnk");
  EXPECT_EQ(ResolveShortcut("/x/a.jpg"), "/x/a.jpg");
  EXPECT_THROW(ResolveShortcut(Dir / "bad.lnk"), Exception);
}

}  // namespace
}  // namespace orvi
