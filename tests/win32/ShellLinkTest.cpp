#include <shlobj.h>
#include <shobjidl.h>

#include <thread>

#include "Win32Files.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32System.h"

namespace orvi::test {
namespace {

class ShellLinkTest : public ComTest {
 protected:
  // A shortcut made by the shell's own link object; Prepare sets what it points at.
  void SaveLink(const std::string& FileName, const std::function<void(IShellLinkW&)>& Prepare) {
    TComPtr<IShellLinkW> Link;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, Link.OutVoid())));
    Prepare(*Link.Get());
    const TComPtr<IPersistFile> File = Link.As<IPersistFile>();
    ASSERT_TRUE(File);
    ASSERT_TRUE(SUCCEEDED(File->Save(Utf8ToWide(FileName).c_str(), TRUE)));
  }

  // The shortcut's target, or the message of its failure.
  std::string ReadOrMessage(const std::string& FileName) {
    try {
      return Resolver.ReadShortcutFile(FileName);
    } catch (const Exception& Failure) {
      return Failure.what();
    }
  }

  TShellLinkResolver Resolver;
  TTempFolder Folder;
};

// Wine's link object keeps paths in the ANSI code page, so the name stays within Windows-1252.
TEST_F(ShellLinkTest, TargetWithNonAsciiNameRead) {
  const std::string Target = Folder / "\xC3\xA9t\xC3\xA9 \xC3\xA4.png";
  WriteBytes(Target, "x");
  SaveLink(Folder / "link.lnk",
           [&](IShellLinkW& Link) { Link.SetPath(Utf8ToWide(Target).c_str()); });
  EXPECT_EQ(Resolver.ReadShortcutFile(Folder / "link.lnk"), Target);
}

// The folder's catalogue is read again on a thread of the viewer's own, which has not started COM.
TEST_F(ShellLinkTest, ReadFromAThreadWithoutCom) {
  const std::string Target = Folder / "target.png";
  WriteBytes(Target, "x");
  SaveLink(Folder / "link.lnk",
           [&](IShellLinkW& Link) { Link.SetPath(Utf8ToWide(Target).c_str()); });
  std::string Read;
  std::thread([&] { Read = ReadOrMessage(Folder / "link.lnk"); }).join();
  EXPECT_EQ(Read, Target);
}

struct TUnreadableCase {
  const char* Bytes;
  size_t Size;
};

class UnreadableLinkTest : public ShellLinkTest,
                           public ::testing::WithParamInterface<TUnreadableCase> {};

TEST_P(UnreadableLinkTest, GarbageIsUnreadable) {
  WriteBytes(Folder / "bad.lnk", std::string(GetParam().Bytes, GetParam().Size));
  EXPECT_EQ(ReadOrMessage(Folder / "bad.lnk"), ShortcutUnreadable);
}

// Text, nothing at all, and a link header cut short after its size and class.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableLinkTest,
    ::testing::Values(TUnreadableCase{"this is no shortcut", 19}, TUnreadableCase{"", 0},
                      TUnreadableCase{"\x4C\0\0\0\x01\x14\x02\0\0\0\0\0\xC0\0\0\0\0\0\0\x46", 20}));

TEST_F(ShellLinkTest, MissingFileIsUnreadable) {
  EXPECT_EQ(ReadOrMessage(Folder / "missing.lnk"), ShortcutUnreadable);
}

// The Control Panel is a shell item with no file-system path.
TEST_F(ShellLinkTest, LinkToControlPanelHasNoPath) {
  SaveLink(Folder / "panel.lnk", [](IShellLinkW& Link) {
    PIDLIST_ABSOLUTE Item = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &Item)));
    Link.SetIDList(Item);
    CoTaskMemFree(Item);
  });
  EXPECT_EQ(ReadOrMessage(Folder / "panel.lnk"), ShortcutWithoutPath);
}

TEST_F(ShellLinkTest, LinkWithoutTargetHasNoPath) {
  SaveLink(Folder / "empty.lnk", [](IShellLinkW& Link) { Link.SetDescription(L"nothing"); });
  EXPECT_EQ(ReadOrMessage(Folder / "empty.lnk"), ShortcutWithoutPath);
}

}  // namespace
}  // namespace orvi::test
