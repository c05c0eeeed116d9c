#include "Win32Files.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32System.h"

namespace orvi::test {
namespace {

class SettingsStoreTest : public ComTest {
 protected:
  // The executable in a folder whose name is no ASCII, as a user's own folder may be.
  SettingsStoreTest() : Folder(Temp / "Programme \xC3\xBC"), Exe(Folder + "\\Orvi.exe") {
    CreateDirectoryW(Utf8ToWide(Folder).c_str(), nullptr);
  }
  std::string Ini() const { return Folder + "\\Orvi.ini"; }
  // Only the settings file, no temporary file left beside it.
  bool OnlyTheFileLeft() const {
    WIN32_FIND_DATAW Found{};
    const HANDLE Search = FindFirstFileW(Utf8ToWide(Folder + "\\*").c_str(), &Found);
    int Files = 0;
    do {
      if (!(Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++Files;
    } while (FindNextFileW(Search, &Found));
    FindClose(Search);
    return Files == 1;
  }

  TTempFolder Temp;
  std::string Folder;
  std::string Exe;
  TWin32SettingsStore Store;
};

TEST_F(SettingsStoreTest, MissingFileReadsDefaultsAndIsWrittenBesideTheExe) {
  const std::unique_ptr<ISettings> Settings = Store.Open(Exe);
  EXPECT_EQ(Settings->ReadInteger("form", "width", 320), 320);
  Settings->SetInteger("form", "width", 640);
  Settings->UpdateFile();
  EXPECT_TRUE(OnlyTheFileLeft());
  EXPECT_EQ(Store.Open(Exe)->ReadInteger("form", "width", 0), 640);
}

// The rewrite keeps what it does not know and replaces the file whole.
TEST_F(SettingsStoreTest, RewriteReplacesExistingFile) {
  WriteBytes(Ini(), "; mine\r\n[form]\r\nwidth=100\r\n[other]\r\nkey=kept\r\n");
  const std::unique_ptr<ISettings> Settings = Store.Open(Exe);
  EXPECT_EQ(Settings->ReadInteger("form", "width", 0), 100);
  Settings->SetInteger("form", "width", 200);
  Settings->UpdateFile();
  const std::string Text = ReadBytes(Ini());
  EXPECT_NE(Text.find("width=200"), std::string::npos);
  EXPECT_NE(Text.find("key=kept"), std::string::npos);
  EXPECT_NE(Text.find("; mine"), std::string::npos);
  EXPECT_TRUE(OnlyTheFileLeft());
}

TEST_F(SettingsStoreTest, ReadOnlyFileRefusedAndUnchanged) {
  const std::string Before = "[form]\r\nwidth=100\r\n";
  WriteBytes(Ini(), Before);
  SetFileAttributesW(Utf8ToWide(Ini()).c_str(), FILE_ATTRIBUTE_READONLY);
  const std::unique_ptr<ISettings> Settings = Store.Open(Exe);
  Settings->SetInteger("form", "width", 200);
  EXPECT_THROW(Settings->UpdateFile(), Exception);
  EXPECT_EQ(ReadBytes(Ini()), Before);
  EXPECT_TRUE(OnlyTheFileLeft());
}

// A folder in the file's place reads as no settings and cannot be written over.
TEST_F(SettingsStoreTest, FolderInPlaceOfTheFile) {
  CreateDirectoryW(Utf8ToWide(Ini()).c_str(), nullptr);
  const std::unique_ptr<ISettings> Settings = Store.Open(Exe);
  EXPECT_EQ(Settings->ReadInteger("form", "width", 7), 7);
  EXPECT_THROW(Settings->UpdateFile(), Exception);
}

TEST_F(SettingsStoreTest, MissingFolderFailsTheWrite) {
  const std::unique_ptr<ISettings> Settings = Store.Open(Folder + "\\gone\\Orvi.exe");
  Settings->SetInteger("form", "top", 1);
  EXPECT_THROW(Settings->UpdateFile(), Exception);
}

}  // namespace
}  // namespace orvi::test
