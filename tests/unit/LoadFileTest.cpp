/*
 * Checks what the form leaves behind when it opens a picture, a shortcut, a folder or a URI: the
 * error or info text, the catalogue in FileList and the current place in it, FileIndex. The
 * fixture fills a temporary folder with files that belong in a catalogue and files that do not. A
 * test then calls LoadFile or FormDropFiles and compares the form's fields with names built from
 * that folder, while a fake window counts the repaints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/Pictures.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The order of the members matters: Window must exist before Form is built from it, and Dir before
// Catalogue, whose initialiser calls Pics.
class LoadFile : public testing::Test {
 protected:
  void SetUp() override {
    Form.FormCreate({});
    fs::create_directory(Dir / "pics");
    fs::create_directory(Dir / "other");
    test::WritePicture(Pics("a.png"), "png", 4, 3);
    test::WritePicture(Pics("b.JPG"), "jpeg", 4, 3);
    test::WritePicture(Pics("c.jpeg"), "jpeg", 4, 3);
    test::WritePicture(Pics("d.bmp"), "bmp", 4, 3);
    test::WriteFile(Pics(".hidden.gif"), test::TinyGif());
    // The form can open a .ppm file but does not list it, which FileOutsideTheListingIsAppended
    // relies on.
    test::WritePicture(Pics("e.ppm"), "ppm", 4, 3);
    test::WriteFile(Pics("notes.txt"), "text");
    test::WriteFile(Pics("f.jpg.txt"), "text");
    fs::create_directory(Pics("sub.png"));
    // These are 9 by 8 against 4 by 3 in pics, so the size in InfoText tells whether a shortcut's
    // target was opened.
    test::WritePicture(Dir / "other/t.png", "png", 9, 8);
    test::WritePicture(Dir / "other/T.JPG", "jpeg", 9, 8);
    test::WritePicture(Dir / "other/t.ppm", "ppm", 9, 8);
    // Whether a shortcut is listed depends on its target: of these four only to-png.lnk is in
    // Catalogue.
    Shortcut("to-png.lnk", Dir / "other/t.png");
    Shortcut("to-upper.lnk", Dir / "other/T.JPG");
    Shortcut("to-ppm.lnk", Dir / "other/t.ppm");
    Shortcut("to-link.lnk", Pics("to-png.lnk"));
    test::WriteFile(Pics("broken.lnk"), "not a shortcut");
    // With its ending in capitals this is no shortcut to the form: it is listed whatever it holds,
    // and its failure has no "@" line.
    test::WriteFile(Pics("UPPER.LNK"), "whatever");
  }

  std::string Pics(const std::string& Name) const { return Dir / ("pics/" + Name); }
  void Shortcut(const std::string& Name, const std::string& Target) const {
    test::WriteFile(Pics(Name), test::MakeShortcut(Target));
  }
  // Sorted as Expected sorts, so a match proves the same entries but says nothing of the form's
  // own order.
  TStringList SortedList() const {
    TStringList List = *Form.FileList;
    std::sort(List.begin(), List.end());
    return List;
  }
  TStringList Expected(TStringList Names) const {
    for (std::string& Name : Names) Name = Pics(Name);
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  // FileIndex must be valid here: -1 would become a huge size_t and read outside the list.
  std::string Shown() const { return (*Form.FileList)[static_cast<size_t>(Form.FileIndex)]; }

  TempDir Dir;
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
  // Only names are built here, so it does no harm that SetUp writes the files later.
  const TStringList Catalogue =
      Expected({"a.png", "b.JPG", "c.jpeg", "d.bmp", ".hidden.gif", "to-png.lnk", "UPPER.LNK"});
};

TEST_F(LoadFile, PlainPictureDescribesItAndListsItsFolder) {
  Form.LoadFile(Pics("a.png"), true);
  EXPECT_EQ(Form.ErrorText, "");
  EXPECT_EQ(Form.InfoText, "File: " + Pics("a.png") + "\r\nWidth: 4\r\nHeight: 3\r\n");
  EXPECT_EQ(SortedList(), Catalogue);
  EXPECT_EQ(Shown(), Pics("a.png"));
  EXPECT_EQ(Window.Repaints, 1);
}

// The catalogue is that of the folder the shortcut lies in, not of its target's folder.
TEST_F(LoadFile, ShortcutNamesItsTargetAndKeepsItsOwnFolder) {
  Form.LoadFile(Pics("to-png.lnk"), true);
  EXPECT_EQ(Form.ErrorText, "");
  EXPECT_EQ(Form.InfoText, "File: " + (Dir / "other/t.png") + "\r\n  @ \"" + Pics("to-png.lnk") +
                               "\".\r\nWidth: 9\r\nHeight: 8\r\n");
  EXPECT_EQ(SortedList(), Catalogue);
  EXPECT_EQ(Shown(), Pics("to-png.lnk"));
}

TEST_F(LoadFile, FailureLines) {
  struct Case {
    std::string Name;
    std::string Error;
    bool Listed;  // a catalogue of its folder is built all the same
  };
  for (const Case& C : {
           // A shortcut that does not exist gives an empty target, hence the empty quotes. Only
           // one shortcut is followed: for to-link.lnk the file that cannot be opened is
           // to-png.lnk.
           Case{Pics("gone.lnk"), "Cannot open \"\".\r\n  @ \"" + Pics("gone.lnk") + "\".", true},
           Case{"", "Cannot open \"\".", false},
           Case{Pics("UPPER.LNK"), "Cannot open \"" + Pics("UPPER.LNK") + "\".", true},
           Case{Pics("to-link.lnk"),
                "Cannot open \"" + Pics("to-png.lnk") + "\".\r\n  @ \"" + Pics("to-link.lnk") +
                    "\".",
                true},
           Case{Pics("notes.txt"), "Cannot open \"" + Pics("notes.txt") + "\".", true},
           Case{Pics("missing.png"), "Cannot open \"" + Pics("missing.png") + "\".", true},
       }) {
    // A failed open keeps a catalogue that is already there, so one left by the case before would
    // spoil the checks below.
    Form.FileList->clear();
    Form.FileIndex = -1;
    Form.LoadFile(C.Name, true);
    EXPECT_EQ(Form.ErrorText, C.Error) << C.Name;
    EXPECT_EQ(Form.InfoText, "") << C.Name;
    ASSERT_NE(Form.Picture, nullptr);
    EXPECT_EQ(Form.Picture->Width(), 0) << C.Name;
    if (!C.Listed) {
      EXPECT_TRUE(Form.FileList->empty()) << C.Name;
      continue;
    }
    // With no catalogue yet, the wheel must still have a way on from a picture that failed.
    ASSERT_NE(Form.FileIndex, -1) << C.Name;
    EXPECT_EQ(Shown(), C.Name);
  }
  EXPECT_EQ(Window.Repaints, 6);
}

// A URI that names no file here is refused as it is, never taken for a name relative to the
// current folder, where a folder "http:" could hold the picture or the shortcut it seems to name.
TEST_F(LoadFile, UriThatNamesNoFileIsRefusedAsGiven) {
  fs::create_directories(Dir / "http:/host");
  fs::create_directories(Dir / "smb:/host");
  test::WritePicture(Dir / "http:/host/a.png", "png", 4, 3);
  test::WriteFile(Dir / "smb:/host/to.lnk", test::MakeShortcut(Dir / "other/t.png"));
  // The current folder belongs to the whole process and must be put back. The checks until then
  // are EXPECTs, which do not leave the test early.
  const fs::path Before = fs::current_path();
  fs::current_path(Dir.Path());
  for (const std::string Uri : {"http://host/a.png", "smb://host/to.lnk", "http://host",
                                "file://otherhost/http://host/a.png"}) {
    Form.FormDropFiles({Uri});
    EXPECT_EQ(Form.ErrorText, "Cannot open \"" + Uri + "\".") << Uri;
    EXPECT_EQ(Form.InfoText, "") << Uri;
    EXPECT_TRUE(Form.FileList->empty()) << Uri;
    EXPECT_EQ(Form.FileIndex, -1) << Uri;
  }
  fs::current_path(Before);
}

TEST_F(LoadFile, AFailedFirstOpenStillLetsTheWheelStepThroughItsFolder) {
  test::WriteFile(Pics("damaged.png"), "\x89PNG broken");
  Form.LoadFile(Pics("damaged.png"), true);
  EXPECT_EQ(Form.ErrorText, "Cannot open \"" + Pics("damaged.png") + "\".");
  TStringList Listed = Catalogue;
  Listed.push_back(Pics("damaged.png"));
  std::sort(Listed.begin(), Listed.end());
  EXPECT_EQ(SortedList(), Listed);
  // Worked out before the wheel moves FileIndex, and wrapping at the end: of eight entries, 7
  // leads to (7 + 1) % 8 = 0.
  const auto Next = static_cast<size_t>(Form.FileIndex + 1) % Form.FileList->size();
  const std::string Expected = (*Form.FileList)[Next];
  // While the right button is down the wheel steps through the catalogue instead of scrolling, and
  // 120 is one whole notch.
  Form.FormMouseDown(TMouseButton::mbRight, 0, 1, 1);
  Form.FormMouseWheel(0, 120, {});
  EXPECT_EQ(Shown(), Expected);
  EXPECT_EQ(SortedList(), Listed);
}

TEST_F(LoadFile, UnreadableShortcutPassesItsFailureOnAndChangesNothing) {
  Form.LoadFile(Pics("a.png"), true);
  const TStringList Before = *Form.FileList;
  const int32_t IndexBefore = Form.FileIndex;
  EXPECT_THROW(Form.LoadFile(Pics("broken.lnk"), true), Exception);
  EXPECT_EQ(Form.InfoText, "File: " + Pics("a.png") + "\r\nWidth: 4\r\nHeight: 3\r\n");
  EXPECT_EQ(Form.Picture->Width(), 4);
  EXPECT_EQ(*Form.FileList, Before);
  EXPECT_EQ(Form.FileIndex, IndexBefore);
  EXPECT_EQ(Window.Repaints, 1);
}

TEST_F(LoadFile, DamagedPictureFromAnotherFolderKeepsTheCatalogue) {
  Form.LoadFile(Pics("c.jpeg"), true);
  const TStringList Before = *Form.FileList;
  const int32_t IndexBefore = Form.FileIndex;
  test::WriteFile(Dir / "other/damaged.png", "\x89PNG broken");
  Form.LoadFile(Dir / "other/damaged.png", true);
  EXPECT_EQ(Form.ErrorText, "Cannot open \"" + (Dir / "other/damaged.png") + "\".");
  EXPECT_EQ(*Form.FileList, Before);
  EXPECT_EQ(Form.FileIndex, IndexBefore);
}

// A file whose name, as spelt, matches no entry goes to the end: seven entries from the folder,
// then the file at index 7. Each open builds the list anew, so the count stays at eight from case
// to case.
TEST_F(LoadFile, FileOutsideTheListingIsAppended) {
  struct Case {
    std::string Name;
    size_t Count;
  };
  for (const Case& C : {Case{Pics("e.ppm"), Catalogue.size() + 1},
                        Case{Dir / "pics/../pics/a.png", Catalogue.size() + 1},
                        Case{Dir / "pics//a.png", Catalogue.size() + 1}}) {
    Form.LoadFile(C.Name, true);
    EXPECT_EQ(Form.ErrorText, "") << C.Name;
    EXPECT_EQ(Form.FileList->size(), C.Count) << C.Name;
    EXPECT_EQ(Form.FileIndex, static_cast<int32_t>(C.Count - 1)) << C.Name;
    EXPECT_EQ(Form.FileList->back(), C.Name);
  }
}

// A name without a folder part does not make the form list the current folder, though that is
// pics.
TEST_F(LoadFile, BareNameListsNothingButItself) {
  const fs::path Previous = fs::current_path();
  fs::current_path(Dir / "pics");
  Form.LoadFile("a.png", true);
  fs::current_path(Previous);
  EXPECT_EQ(Form.ErrorText, "");
  EXPECT_EQ(*Form.FileList, TStringList{"a.png"});
  EXPECT_EQ(Form.FileIndex, 0);
}

// Case matters only between names otherwise equal, where the capital comes first, and digits
// compare by value, so img2 precedes img10. The lists are therefore compared unsorted.
TEST_F(LoadFile, CatalogueIsInNameOrderAndFindsTheExactName) {
  fs::create_directory(Dir / "order");
  const TStringList InOrder = {"A.png", "a.png", "Big.png", "img1.png", "img2.png", "img10.png"};
  TStringList Expected;
  for (const std::string& Name : InOrder) {
    test::WritePicture(Dir / ("order/" + Name), "png", 2, 2);
    Expected.push_back(Dir / ("order/" + Name));
  }
  for (const std::string& Name : InOrder) {
    Form.LoadFile(Dir / ("order/" + Name), true);
    EXPECT_EQ(*Form.FileList, Expected) << Name;
    // A search that ignored case would stop at A.png, index 0, when asked for a.png at index 1.
    EXPECT_EQ(Shown(), Dir / ("order/" + Name)) << "the file itself, not one differing in case";
  }
}

// With the blank cut off, the form would list "holiday" and its z.png instead.
TEST_F(LoadFile, FolderNameEndingInABlankIsItsOwnCatalogue) {
  fs::create_directory(Dir / "holiday ");
  fs::create_directory(Dir / "holiday");
  test::WritePicture(Dir / "holiday /x.png", "png", 2, 2);
  test::WritePicture(Dir / "holiday /y.png", "png", 2, 2);
  test::WritePicture(Dir / "holiday/z.png", "png", 2, 2);
  Form.LoadFile(Dir / "holiday /y.png", true);
  EXPECT_EQ(*Form.FileList, (TStringList{Dir / "holiday /x.png", Dir / "holiday /y.png"}));
  EXPECT_EQ(Form.FileIndex, 1);
}

// A folder opens at the first entry in catalogue order, here img2.png before img10.png and
// Zebra.jpg. The folder sub.png would make a fourth entry if folders counted.
TEST_F(LoadFile, AFolderOpensItsFirstPictureWithItsCatalogue) {
  fs::create_directory(Dir / "folder");
  fs::create_directory(Dir / "folder/sub.png");
  fs::create_directory(Dir / "nothing");
  test::WriteFile(Dir / "nothing/notes.txt", "text");
  for (const char* Name : {"img10.png", "img2.png", "Zebra.jpg"}) {
    test::WritePicture(Dir / ("folder/" + std::string(Name)), "png", 3, 2);
  }
  struct Case {
    std::string Dropped;
    // The entry expected to be current, or the error text where Entries is 0.
    std::string ShownOrError;
    size_t Entries;
  };
  // A shortcut to a folder gives the catalogue of that folder, unlike a shortcut to a picture,
  // which gives that of its own.
  test::WriteFile(Dir / "to-folder.lnk", test::MakeShortcut(Dir / "folder"));
  test::WriteFile(Dir / "to-nothing.lnk", test::MakeShortcut(Dir / "nothing"));
  for (const Case& C : {Case{Dir / "folder", Dir / "folder/img2.png", 3},
                        Case{Dir / "folder/", Dir / "folder/img2.png", 3},
                        Case{Dir / "to-folder.lnk", Dir / "folder/img2.png", 3},
                        Case{Dir / "nothing", "Cannot open \"" + (Dir / "nothing") + "\".", 0},
                        Case{Dir / "to-nothing.lnk",
                             "Cannot open \"" + (Dir / "nothing") + "\".\r\n  @ \"" +
                                 (Dir / "to-nothing.lnk") + "\".",
                             0}}) {
    Form.FileList->clear();
    Form.FormDropFiles({C.Dropped});
    if (C.Entries == 0) {
      EXPECT_EQ(Form.ErrorText, C.ShownOrError) << C.Dropped;
      EXPECT_TRUE(Form.FileList->empty()) << C.Dropped << ": a folder is no picture among others";
      continue;
    }
    EXPECT_EQ(Form.ErrorText, "") << C.Dropped;
    EXPECT_EQ(Form.FileList->size(), C.Entries) << C.Dropped;
    EXPECT_EQ(Shown(), C.ShownOrError) << C.Dropped;
  }
}

TEST_F(LoadFile, SecondDropReplacesTheCatalogue) {
  Form.FormDropFiles({Pics("a.png"), Pics("d.bmp")});
  Form.FormDropFiles({Pics("d.bmp")});
  EXPECT_EQ(SortedList(), Catalogue);
  EXPECT_EQ(Shown(), Pics("d.bmp"));
}

// With false only the picture changes: InfoText tells of t.png while FileIndex still points at
// a.png.
TEST_F(LoadFile, WithoutRescanTheCatalogueStays) {
  Form.LoadFile(Pics("a.png"), true);
  const TStringList Before = *Form.FileList;
  Form.LoadFile(Dir / "other/t.png", false);
  EXPECT_EQ(Form.InfoText, "File: " + (Dir / "other/t.png") + "\r\nWidth: 9\r\nHeight: 8\r\n");
  EXPECT_EQ(*Form.FileList, Before);
  EXPECT_EQ(Shown(), Pics("a.png"));
}

}  // namespace
}  // namespace orvi
