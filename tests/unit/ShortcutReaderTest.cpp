/*
 * Checks how a shell link's bytes become a target path, and which failure a link without a usable
 * target gives. Links built by the test support's writer, some damaged afterwards, go straight to
 * ReadShortcutTarget; only the last two tests go through files. Failures arrive as exceptions,
 * which FailureOf and TargetOrFailure turn into text so that tables of cases can compare them.
 * TFencedBytes serves the long-string test, where reading too far has to crash rather than pass
 * slowly.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/Types.h"
#include "platform/ShellLink.h"
#include "platform/posix/PosixSystem.h"
#include "support/HostSystem.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

// Gives "no failure" when the read succeeds, so a damaged link that is accepted shows up as a
// mismatch with the expected message.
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

// Overwrites four bytes in place, lowest byte first as the link format stores numbers: 0x100
// becomes 00 01 00 00. The string does not grow, so At + 4 must not exceed its size.
void PutU32At(std::string& Bytes, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) Bytes[At + I] = static_cast<char>((V >> (8 * I)) & 0xFF);
}

void PutU32(std::string& Bytes, uint32_t V) {
  Bytes.append(4, '\0');
  PutU32At(Bytes, Bytes.size() - 4, V);
}

std::string Repeated(const std::string& Piece, size_t Count) {
  std::string Out;
  Out.reserve(Piece.size() * Count);
  for (size_t I = 0; I < Count; ++I) Out += Piece;
  return Out;
}

std::string As(size_t Count) { return std::string(Count, 'a'); }

// The bytes copied into memory of their own in which every page deep inside a run of filler
// ('a' and NUL bytes, as a long ASCII name is spelt in ANSI and in UTF-16) cannot be read. A
// reader that walks a long string past the cut faults there instead of merely taking its time.
class TFencedBytes {
 public:
  // FMapped is worked out from FPage, so FPage must stay declared before it. With 4096-byte pages,
  // 10000 bytes map 12288, and so do 8192, as one page is always added after the division. Empty
  // input thus still gets a page, where mmap would refuse a length of zero.
  explicit TFencedBytes(const std::string& Bytes)
      : FPage(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
        FSize(Bytes.size()),
        FMapped((Bytes.size() / FPage + 1) * FPage) {
    void* Memory = mmap(nullptr, FMapped, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (Memory == MAP_FAILED) throw std::runtime_error("mmap failed");
    FData = static_cast<char*>(Memory);
    std::memcpy(FData, Bytes.data(), Bytes.size());
    // A page is fenced only between two pages of filler, so the start of every string, its
    // first page after that and the structures after its end stay readable.
    // Runs of such pages are fenced with one call each, as every call costs a TLB flush.
    std::vector<std::pair<size_t, size_t>> Runs;
    // Looks at three pages at a time, the one at At and its two neighbours. With 4096-byte pages,
    // the page at 8192 is fenced if bytes 4096 to 16383 are all filler. Input shorter than three
    // pages gets no fence.
    for (size_t At = FPage; At + 2 * FPage <= FSize; At += FPage) {
      if (!IsFiller(At - FPage, 3 * FPage)) continue;
      if (!Runs.empty() && Runs.back().second == At) {
        Runs.back().second += FPage;
      } else {
        Runs.push_back({At, At + FPage});
      }
    }
    // Protection waits until the scan is over: IsFiller also reads the page before At, so fencing
    // inside the loop would make the scan itself fault one page later.
    for (const auto& [Start, End] : Runs) mprotect(FData + Start, End - Start, PROT_NONE);
  }
  // Copying is deleted below because two objects would otherwise unmap the same memory.
  ~TFencedBytes() { munmap(FData, FMapped); }
  TFencedBytes(const TFencedBytes&) = delete;
  TFencedBytes& operator=(const TFencedBytes&) = delete;
  std::string_view View() const { return {FData, FSize}; }

 private:
  bool IsFiller(size_t At, size_t Length) const {
    return std::all_of(FData + At, FData + At + Length, [](char C) { return C == 'a' || C == 0; });
  }
  size_t FPage;
  size_t FSize;
  size_t FMapped;
  char* FData = nullptr;
};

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

// Each row overwrites one 32-bit field of a fresh copy of a good link, so the message comes from
// that change alone. ShortcutUnreadable marks a broken structure, ShortcutWithoutPath one that can
// be read but names no path.
TEST(ShortcutReader, MalformedStructuresFailCleanly) {
  const std::string Good = test::MakeShortcut("/tmp/pics/a.png");
  // The link info follows the 0x4C-byte header directly, as the written link has no ID list.
  // Within it, 8 is the offset of the flags, 28 of the Unicode base path's offset and 32 of the
  // Unicode suffix's offset.
  const size_t InfoAt = 0x4C;
  struct Case {
    const char* What;
    size_t At;
    uint32_t Value;
    const char* Expected;
  };
  // Offset 20 holds the header's flags: 0x01 announces an ID list, 0x02 link info, 0x80 Unicode
  // strings. So 0x83 promises an ID list the bytes do not hold, and 0xFE promises five string
  // fields that are not there.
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
  // The last four bytes are the terminal block. With 0x100 in them they open a block of 256 bytes
  // instead, of which only 24 exist, its size field included.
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

// Windows hands a shortcut's target out through IShellLinkW::GetPath into a buffer of MAX_PATH
// UTF-16 code units, its NUL included, so no target is longer than 259 units.
TEST(ShortcutReader, TargetIsCutWhereGetPathCutsIt) {
  using namespace test;
  constexpr auto Ansi = TPathStrings::AnsiOnly;
  constexpr auto Both = TPathStrings::AnsiAndUnicode;
  const std::string Drive = "C:\\";
  const std::string Computer = RootFolderItem(MyComputer);
  const std::string Share = "\\\\server\\";
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Expected;
  };
  for (const Case& C : {
           Case{"259 units kept whole", MakeShortcut(Drive + As(256)), Drive + As(256)},
           Case{"300 characters", MakeShortcut(Drive + As(297)), Drive + As(256)},
           Case{"300 ANSI characters", MakeShortcut(Drive + As(297), Ansi), Drive + As(256)},
           Case{"three-byte characters", MakeShortcut(Drive + Repeated("播", 300)),
                Drive + Repeated("播", 256)},
           Case{"a pair across unit 259", MakeShortcut(Drive + As(255) + "😀b"), Drive + As(255)},
           Case{"a pair ending at unit 259", MakeShortcut(Drive + As(254) + "😀b"),
                Drive + As(254) + "😀"},
           Case{"a network share", MakeNetworkShortcut(Share + As(300), "a.jpg", Both),
                Share + As(250)},
           Case{"an ANSI network share", MakeNetworkShortcut(Share + As(300), "a.jpg", Ansi),
                Share + As(250)},
           Case{"a path below a share", MakeNetworkShortcut(Share + "share", As(300), Both),
                Share + "share\\" + As(244)},
           Case{"an ID list",
                MakeIdListShortcut(
                    {Computer, DriveItem(Drive), FileEntryItem(As(150)), FileEntryItem(As(150))}),
                Drive + As(150) + "\\" + As(105)},
           Case{"an ID list with a pair across unit 259",
                MakeIdListShortcut({Computer, DriveItem(Drive), FileEntryItem(As(200)),
                                    FileEntryItem(As(54) + "😀")}),
                Drive + As(200) + "\\" + As(54)},
           Case{"an environment block filled to its end",
                MakeEnvironmentShortcut(Drive + As(257), Both), Drive + As(256)},
           Case{"an ANSI environment block filled to its end",
                MakeEnvironmentShortcut(Drive + As(257), Ansi), Drive + As(256)},
           Case{"an environment block with a pair across unit 259",
                MakeEnvironmentShortcut(Drive + As(255) + "😀", Both), Drive + As(255)},
       }) {
    EXPECT_EQ(TargetOrFailure(C.Bytes), C.Expected) << C.What;
  }
}

// A 20 MB target is read no further than the cut. The ID list and the environment block cannot
// hold one: the list's size is 16-bit and the block's fields are fixed.
TEST(ShortcutReader, TwentyMegabyteTargetIsReadOnlyUpToTheCut) {
  using namespace test;
  constexpr size_t Long = size_t{20} << 20;
  const std::string Drive = "C:\\";
  const std::string Share = "\\\\server\\";
  struct Case {
    const char* What;
    // A function rather than the bytes, because the list of cases lives as long as the loop and
    // would otherwise hold every 20 MB link at once.
    std::function<std::string()> Make;
    std::string Expected;
  };
  for (const Case& C : {
           Case{"link info, Unicode", [&] { return MakeShortcut(Drive + As(Long)); },
                Drive + As(256)},
           Case{"link info, ANSI",
                [&] { return MakeShortcut(Drive + As(Long), TPathStrings::AnsiOnly); },
                Drive + As(256)},
           Case{"network share, Unicode",
                [&] {
                  return MakeNetworkShortcut(Share + As(Long), "", TPathStrings::AnsiAndUnicode);
                },
                Share + As(250)},
           Case{"network share, ANSI",
                [&] { return MakeNetworkShortcut(Share + As(Long), "", TPathStrings::AnsiOnly); },
                Share + As(250)},
       }) {
    // The reader works on the fenced copy itself, so walking on through the filler kills the test
    // process instead of failing a comparison.
    const TFencedBytes Bytes(C.Make());
    EXPECT_EQ(ReadShortcutTarget(Bytes.View()), C.Expected) << C.What;
  }
}

// A shortcut with an extra data block making it Size bytes long.
std::string PaddedShortcut(size_t Size) {
  // The padding block replaces the old terminal block, and a new one ends the file. BlockSize
  // counts its own size field: if 300 bytes of link remain and Size is 1000, it is 696, and 300 +
  // 696 + 4 gives 1000. Size must exceed the trimmed link by at least 12 bytes, for the block's
  // size, its signature and the terminal block.
  std::string Link = test::MakeShortcut("/x/a.jpg");
  Link.resize(Link.size() - 4);
  const auto BlockSize = static_cast<uint32_t>(Size - Link.size() - 4);
  PutU32(Link, BlockSize);
  PutU32(Link, 0xA0000003);
  Link.resize(Size - 4, '\0');
  PutU32(Link, 0);
  return Link;
}

TEST(ShortcutReader, LargeFilesAreReadUpToTheBound) {
  test::TempDir Dir;
  const std::string Unreadable = std::string("failure: ") + ShortcutUnreadable;
  struct Case {
    size_t Size;
    std::string Expected;
  };
  for (const Case& C : {Case{size_t{1} << 20, "/x/a.jpg"}, Case{size_t{20} << 20, "/x/a.jpg"},
                        Case{MaxShortcutFileBytes + 1, Unreadable}}) {
    // Past the bound the file is only made long, not written: it is refused by its size.
    test::WriteFile(Dir / "a.lnk", PaddedShortcut(std::min(C.Size, size_t{20} << 20)));
    // Changes nothing in the first two rows, whose files already have their size. In the third it
    // adds a tail of zeros to a 20 MiB link.
    std::filesystem::resize_file(Dir / "a.lnk", C.Size);
    std::string Got;
    try {
      Got = TPosixShortcutResolver().ReadShortcutFile(Dir / "a.lnk");
    } catch (const Exception& Failure) {
      Got = std::string("failure: ") + Failure.what();
    }
    EXPECT_EQ(Got, C.Expected) << C.Size << " bytes";
  }
}

// Three outcomes are told apart: the name itself when it does not end in exactly .lnk, an empty
// string when the shortcut is missing or a folder, and an exception when the file exists but is no
// link. A.LNK comes back unchanged because the ending is compared with case.
TEST(ShortcutReader, ResolveShortcut) {
  test::TempDir Dir;
  test::WriteFile(Dir / "a.lnk", test::MakeShortcut("/somewhere/b.jpg"));
  test::WriteFile(Dir / "bad.lnk", "not a link");
  std::filesystem::create_directory(Dir / "folder.lnk");
  const TSystem& System = test::HostSystem();
  EXPECT_EQ(ResolveShortcut(System, Dir / "a.lnk"), "/somewhere/b.jpg");
  EXPECT_EQ(ResolveShortcut(System, Dir / "A.LNK"), Dir / "A.LNK");
  EXPECT_EQ(ResolveShortcut(System, Dir / "missing.lnk"), "");
  EXPECT_EQ(ResolveShortcut(System, Dir / "folder.lnk"), "");
  EXPECT_EQ(ResolveShortcut(System, "lnk"), "lnk");
  EXPECT_EQ(ResolveShortcut(System, "/x/a.jpg"), "/x/a.jpg");
  EXPECT_THROW(ResolveShortcut(System, Dir / "bad.lnk"), Exception);
}

}  // namespace
}  // namespace orvi
