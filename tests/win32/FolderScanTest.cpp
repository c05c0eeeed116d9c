/*
 * Runs TWin32FileSystem against real files in a temporary folder and checks what it lists and
 * which names it finds. The scan tests fill the folder, call ScanFolder and compare the whole
 * list, so order, duplicates and stray entries all count. The existence tests put the same name to
 * FileExists and FolderExists and compare both answers with a table.
 */
#include "Win32Files.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32System.h"

namespace orvi::test {
namespace {

class FolderScanTest : public ComTest {
 protected:
  TWin32FileSystem Files;
  TTempFolder Folder;
};

// Names Windows allows that are no ASCII, one outside the Basic Multilingual Plane, kept apart
// from folders and other endings, in the order of the Linux build. (Windows names ignore case,
// so no two of them differ by case alone.)
TEST_F(FolderScanTest, NonAsciiNamesListedInNameOrder) {
  // The order here differs from the expected one, so the scan itself has to put a2 before a10 by
  // number and Ö (U+00D6) before ä (U+00E4) by code.
  const TStringList Names = {"b.png",
                             "a10.png",
                             "a2.PNG",
                             "\xC3\xA4pfel.png",
                             "\xC3\x96l.png",
                             "\xE6\x97\xA5\xE6\x9C\xAC.png",
                             "\xF0\x9F\x96\xBC.png",
                             "notes.txt"};
  for (const std::string& Name : Names) WriteBytes(Folder / Name, "x");
  // Its name fits the pattern, so it must be left out for being a folder.
  CreateDirectoryW(Utf8ToWide(Folder / "folder.png").c_str(), nullptr);
  TStringList Listed;
  Files.ScanFolder(Listed, Folder.Path(), "*.png");
  const TStringList Expected = {Folder / "a2.PNG",
                                Folder / "a10.png",
                                Folder / "b.png",
                                Folder / "\xC3\x96l.png",
                                Folder / "\xC3\xA4pfel.png",
                                Folder / "\xE6\x97\xA5\xE6\x9C\xAC.png",
                                Folder / "\xF0\x9F\x96\xBC.png"};
  EXPECT_EQ(Listed, Expected);
  // Each listed name must lead back to its file, which a name damaged between UTF-16 and UTF-8
  // would not.
  for (const std::string& Name : Listed) EXPECT_TRUE(Files.FileExists(Name)) << Name;
}

TEST_F(FolderScanTest, FolderWithTrailingDelimiterListedOnce) {
  WriteBytes(Folder / "x.png", "x");
  TStringList Listed;
  // Path() ends without a delimiter, so one is added here; the file also has to pass two patterns
  // without being listed for each.
  Files.ScanFolder(Listed, Folder.Path() + "\\", "*.png;*.jpg");
  EXPECT_EQ(Listed, TStringList{Folder / "x.png"});
}

TEST_F(FolderScanTest, EmptyFolderNameListsNothing) {
  TStringList Listed;
  // An empty name gives an empty list and no exception, unlike the missing folder in the next
  // test.
  Files.ScanFolder(Listed, "", "*");
  EXPECT_TRUE(Listed.empty());
}

TEST_F(FolderScanTest, MissingFolderThrows) {
  TStringList Listed;
  EXPECT_THROW(Files.ScanFolder(Listed, Folder / "missing", "*"), Exception);
}

struct TExistsCase {
  const char* Name;
  bool File;
  bool IsFolder;
};

class ExistsTest : public FolderScanTest, public ::testing::WithParamInterface<TExistsCase> {};

TEST_P(ExistsTest, FilesAndFoldersTold) {
  WriteBytes(Folder / "\xC3\xA9t\xC3\xA9.png", "x");
  CreateDirectoryW(Utf8ToWide(Folder / "\xE6\x97\xA5").c_str(), nullptr);
  const std::string Name = Folder / GetParam().Name;
  EXPECT_EQ(Files.FileExists(Name), GetParam().File);
  EXPECT_EQ(Files.FolderExists(Name), GetParam().IsFolder);
}

INSTANTIATE_TEST_SUITE_P(Table, ExistsTest,
                         ::testing::Values(TExistsCase{"\xC3\xA9t\xC3\xA9.png", true, false},
                                           TExistsCase{"\xE6\x97\xA5", false, true},
                                           TExistsCase{"missing", false, false}));

}  // namespace
}  // namespace orvi::test
