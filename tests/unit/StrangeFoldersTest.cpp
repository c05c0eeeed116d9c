/*
 * Drives the viewer's main form through folders that are awkward to browse: one with thousands of
 * files, one that refuses to be listed, and one whose files disappear or change while shown. The
 * fixture joins the form to a fake window and a temporary folder; the tests load a file, step with
 * the wheel, and compare the form's list, index, picture and texts with what is on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/Pictures.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

class StrangeFolders : public testing::Test {
 protected:
  void SetUp() override { Form.FormCreate({}); }
  void StepWheel(int32_t Delta) {
    Form.FormMouseDown(TMouseButton::mbRight, ssRight, 0, 0);
    Form.FormMouseWheel(ssRight, Delta, {});
    Form.FormMouseUp(TMouseButton::mbRight, 0, 0, 0);
  }

  test::TempDir Dir;
  test::FakeWindow Window;
  // Built from Window, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse.
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

TEST_F(StrangeFolders, HugeFolderIsListedWhole) {
  constexpr int Pictures = 20000;
  constexpr int Shortcuts = 2000;
  test::WritePicture(Dir / "00000.png", "png", 3, 3);
  for (int I = 1; I < Pictures; ++I) test::WriteFile(Dir / (std::to_string(I) + ".jpg"), "");
  for (int I = 0; I < Shortcuts; ++I) {
    const std::string Target = I % 2 ? "/elsewhere/x.png" : "/elsewhere/x.txt";
    test::WriteFile(Dir / ("s" + std::to_string(I) + ".lnk"), test::MakeShortcut(Target));
  }
  Form.LoadFile(Dir / "00000.png", true);
  EXPECT_EQ(Form.ErrorText, "");
  // Of the 2000 shortcuts, the 1000 odd ones name a .png and count, while those naming a .txt do
  // not: 20000 + 1000 = 21000 entries.
  EXPECT_EQ(Form.FileList->size(), size_t{Pictures + Shortcuts / 2});
  EXPECT_EQ((*Form.FileList)[static_cast<size_t>(Form.FileIndex)], Dir / "00000.png");
}

TEST_F(StrangeFolders, FolderThatMayNotBeListed) {
  test::WritePicture(Dir / "before.png", "png", 2, 2);
  Form.LoadFile(Dir / "before.png", true);
  const int32_t IndexBefore = Form.FileIndex;
  fs::create_directory(Dir / "secret");
  test::WritePicture(Dir / "secret/a.png", "png", 4, 4);
  test::Unprivileged AsUser(Dir.Path());
  // The owner keeps write and search permission but not read: the file still opens by its known
  // name, yet the folder's names cannot be listed.
  chmod((Dir / "secret").c_str(), 0311);
  Form.LoadFile(Dir / "secret/a.png", true);
  chmod((Dir / "secret").c_str(), 0755);
  EXPECT_EQ(Form.InfoText, "File: " + (Dir / "secret/a.png") + "\r\nWidth: 4\r\nHeight: 4\r\n");
  EXPECT_EQ(Form.ErrorText, "Cannot open \"" + (Dir / "secret/a.png") + "\".");
  EXPECT_EQ(Form.FileIndex, IndexBefore);
}

TEST_F(StrangeFolders, FilesVanishingAndReplacedWhileShown) {
  for (const char* Name : {"a.png", "b.png", "c.png"}) test::WritePicture(Dir / Name, "png", 6, 6);
  Form.LoadFile(Dir / "a.png", true);
  const TStringList Listed = *Form.FileList;
  // Positions are taken modulo 3, so no listing order is assumed. If the list is a, b, c, then
  // b.png is removed, the second step shows c.png and the third wraps round to a.png.
  const size_t Next = (static_cast<size_t>(Form.FileIndex) + 1) % 3;
  fs::remove(Listed[Next]);
  StepWheel(120);
  EXPECT_EQ(Form.ErrorText, "Cannot open \"" + Listed[Next] + "\".");
  EXPECT_EQ(Form.FileIndex, static_cast<int32_t>(Next));
  StepWheel(120);
  EXPECT_EQ(Form.ErrorText, "");
  EXPECT_EQ((*Form.FileList)[static_cast<size_t>(Form.FileIndex)], Listed[(Next + 1) % 3]);

  // The neighbour was read ahead before it was replaced.
  test::WritePicture(Listed[(Next + 2) % 3], "png", 9, 7);
  StepWheel(120);
  EXPECT_EQ(Form.Picture->Width(), 9) << "a step reads the file anew";
  TStringList Left = Listed;
  Left.erase(Left.begin() + static_cast<std::ptrdiff_t>(Next));
  EXPECT_EQ(*Form.FileList, Left) << "the vanished one left behind for good";
}

}  // namespace
}  // namespace orvi
