/*
 * Runs the main form on real picture files in a temporary folder and changes that folder under it.
 * A change takes two steps: FolderChanged tells the form, and RunPosted then runs the reading it
 * has posted, so a test can act between the two or leave the reading out. The results are read
 * from the form's file list and index, reduced to bare file names. The cases cover the shown
 * picture keeping its place, deleted entries going once the wheel leaves them, and the catalogue
 * of a picture opened at start being read late.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/Pictures.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The catalogue read again when the folder's entries change, while b.png is shown.
class LivingCatalogue : public testing::Test {
 public:
  void SetUp() override {
    Form.FormCreate({});
    Fill();
  }

  // a.png, b.png and d.png, b.png shown.
  void Fill() {
    // Starts from an empty folder, so cases run in a loop don't see the files an earlier one
    // added, renamed or deleted.
    fs::remove_all(Dir / "live");
    fs::create_directory(Dir / "live");
    for (const char* Name : {"a.png", "b.png", "d.png"}) Picture(Name);
    // Loading the picture anew also replaces the catalogue the previous case left in the form.
    Form.LoadFile(In("b.png"), true);
  }

  std::string In(const std::string& Name) const { return Dir / ("live/" + Name); }
  void Picture(const std::string& Name) const { test::WritePicture(In(Name), "png", 2, 2); }
  TStringList Names() const {
    TStringList Listed;
    for (const std::string& Entry : *Form.FileList) Listed.push_back(fs::path(Entry).filename());
    return Listed;
  }
  // The name at the form's index, or "no entry" when the index lies outside the list, so that a
  // wrong index fails a comparison instead of reading past the end.
  std::string Shown() const {
    if (Form.FileIndex < 0 || static_cast<size_t>(Form.FileIndex) >= Form.FileList->size()) {
      return "no entry";
    }
    return fs::path((*Form.FileList)[static_cast<size_t>(Form.FileIndex)]).filename();
  }

  TempDir Dir;
  // Window is declared before Form, which is constructed with it and with its Pictures, and so
  // outlives it.
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

TEST_F(LivingCatalogue, WatchesTheShownPicturesFolder) { EXPECT_EQ(Window.Watched, Dir / "live"); }

TEST_F(LivingCatalogue, ChangesOfTheFolderComeInTheirOrderAndTheShownPictureKeepsItsPlace) {
  struct Case {
    const char* What;
    std::function<void(LivingCatalogue&)> Change;
    TStringList Listed;
  };
  const Case Cases[] = {
      {"a picture saved after the shown one",
       [](auto& T) { T.Picture("c.png"); },
       {"a.png", "b.png", "c.png", "d.png"}},
      {"one saved before it",
       [](auto& T) { T.Picture("0.png"); },
       {"0.png", "a.png", "b.png", "d.png"}},
      {"a neighbour deleted", [](auto& T) { fs::remove(T.In("d.png")); }, {"a.png", "b.png"}},
      {"a neighbour renamed",
       [](auto& T) { fs::rename(T.In("a.png"), T.In("z.png")); },
       {"b.png", "d.png", "z.png"}},
      {"a file that is no picture",
       [](auto& T) { test::WriteFile(T.In("notes.txt"), "x"); },
       {"a.png", "b.png", "d.png"}},
      {"the shown one deleted, and a picture after where it was",
       [](auto& T) {
         fs::remove(T.In("b.png"));
         T.Picture("c.png");
       },
       {"a.png", "b.png", "c.png", "d.png"}},
      {"the shown one deleted with all that followed it",
       [](auto& T) {
         fs::remove(T.In("b.png"));
         // With d.png gone too, b.png has nothing after it and must stay as the last entry.
         fs::remove(T.In("d.png"));
       },
       {"a.png", "b.png"}},
      {"the folder gone",
       [](auto& T) { fs::remove_all(T.Dir / "live"); },
       {"a.png", "b.png", "d.png"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Fill();
    C.Change(*this);
    Form.FolderChanged();
    // Fails if FolderChanged posted nothing; without this check a case that expects an unchanged
    // list would pass with no reading done.
    ASSERT_TRUE(Window.RunPosted());
    EXPECT_EQ(Names(), C.Listed);
    EXPECT_EQ(Shown(), "b.png");
  }
}

// A folder kept busy by a file that is no picture is read again and again.
TEST_F(LivingCatalogue, AReadingThatFindsTheCatalogueAsItWasChangesNothingShown) {
  test::WriteFile(In("log.txt"), "busy");
  // Both counts are taken after Fill has loaded the picture, so only the reading can raise them.
  const int Repaints = Window.Repaints;
  const size_t ReadAheads = Window.Pictures.ReadAheadCalls.size();
  Form.FolderChanged();
  ASSERT_TRUE(Window.RunPosted());
  EXPECT_EQ(Window.Repaints, Repaints);
  EXPECT_EQ(Window.Pictures.ReadAheadCalls.size(), ReadAheads);
}

TEST_F(LivingCatalogue, TheWheelReachesAPictureSavedSinceAndSkipsOneDeleted) {
  Picture("c.png");
  fs::remove(In("d.png"));
  Form.FolderChanged();
  ASSERT_TRUE(Window.RunPosted());
  // The button stays down for both notches, as the wheel steps through pictures while it is held.
  Form.FormMouseDown(TMouseButton::mbRight, ssRight, 10, 10);
  Form.FormMouseWheel(ssRight, 120, {10, 10});
  EXPECT_EQ(Shown(), "c.png");
  Form.FormMouseWheel(ssRight, 120, {10, 10});
  EXPECT_EQ(Shown(), "a.png") << "round past the deleted one to the first";
}

// A deleted entry stays in the list while it is shown and goes when the wheel moves off it. On and
// back from a deleted b.png therefore runs b, d, a: the step back no longer finds b between them.
// Without a new reading, a deleted neighbour is still a stop: two notches on from b.png go to
// d.png and then to a.png, where skipping d.png would have ended at b.png again.
TEST_F(LivingCatalogue, ADeletedPictureTheWheelLeavesIsGoneFromTheCatalogue) {
  struct Case {
    const char* What;
    const char* Deleted;
    bool ReadAgain;
    std::vector<int32_t> Steps;
    const char* Reached;
    TStringList Listed;
  };
  const Case Cases[] = {
      {"the shown one, the folder read again, on and back",
       "b.png",
       true,
       {120, -120},
       "a.png",
       {"a.png", "d.png"}},
      {"the shown one, not read again yet, on and back",
       "b.png",
       false,
       {120, -120},
       "a.png",
       {"a.png", "d.png"}},
      {"the shown one, back and on", "b.png", false, {-120, 120}, "d.png", {"a.png", "d.png"}},
      {"the shown one, two notches at once", "b.png", false, {240}, "a.png", {"a.png", "d.png"}},
      {"a neighbour not read again yet, reached and left",
       "d.png",
       false,
       {120, -120},
       "b.png",
       {"a.png", "b.png"}},
      {"the last, reached and left round to the first",
       "d.png",
       false,
       {120, 120},
       "a.png",
       {"a.png", "b.png"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Fill();
    fs::remove(In(C.Deleted));
    // Without a reading the form has not been told of the deletion and meets it only through the
    // wheel.
    if (C.ReadAgain) {
      Form.FolderChanged();
      ASSERT_TRUE(Window.RunPosted());
    }
    Form.FormMouseDown(TMouseButton::mbRight, ssRight, 10, 10);
    // A Delta of 240 is two notches in one call, so from b.png it passes d.png and ends at a.png.
    for (const int32_t Delta : C.Steps) Form.FormMouseWheel(ssRight, Delta, {10, 10});
    Form.FormMouseUp(TMouseButton::mbRight, ssRight, 10, 10);
    EXPECT_EQ(Shown(), C.Reached);
    // An error met at a deleted picture on the way must not outlast the step to one that opens.
    EXPECT_EQ(Form.ErrorText, "");
    EXPECT_EQ(Names(), C.Listed);
  }
}

TEST_F(LivingCatalogue, TheOnlyPictureDeletedStaysUntilAnotherIsSaved) {
  for (const char* Name : {"a.png", "b.png", "d.png"}) fs::remove(In(Name));
  Form.FolderChanged();
  ASSERT_TRUE(Window.RunPosted());
  Form.FormMouseDown(TMouseButton::mbRight, ssRight, 10, 10);
  // The only entry has no other to go to, so the step fails to open it again and must not drop it.
  Form.FormMouseWheel(ssRight, 120, {10, 10});
  EXPECT_EQ(Names(), TStringList{"b.png"}) << "the folder is still watched through it";
  EXPECT_NE(Form.ErrorText, "");
  Picture("c.png");
  Form.FolderChanged();
  ASSERT_TRUE(Window.RunPosted());
  // Now there is somewhere to go: the step reaches c.png, and b.png leaves the list as it is left.
  Form.FormMouseWheel(ssRight, 120, {10, 10});
  EXPECT_EQ(Shown(), "c.png");
  EXPECT_EQ(Names(), TStringList{"c.png"});
}

TEST_F(LivingCatalogue, AReadingOfAFolderTheWheelHasSinceLeftIsDropped) {
  fs::create_directory(Dir / "other");
  test::WritePicture(Dir / "other/x.png", "png", 2, 2);
  // Makes the pending reading differ from the list, so that it would show if it were taken over.
  Picture("c.png");
  Form.FolderChanged();
  // Comes between the posting and the running of the reading, which then belongs to a folder no
  // longer shown.
  Form.LoadFile(Dir / "other/x.png", true);
  ASSERT_TRUE(Window.RunPosted());
  EXPECT_EQ(Names(), TStringList{"x.png"});
  EXPECT_EQ(Shown(), "x.png");
}

// Reading the catalogue is put off when a picture is given at start. It is done either by
// ReadCatalogue, or by the first step, which needs the neighbours: from b.png it must land on
// d.png, not on b.png again as in a list of one. Both ways end with the folder watched and nothing
// left to read.
TEST_F(LivingCatalogue, ThePictureOpenedAtStartHasItsCatalogueOnceItIsShownOrAtTheFirstStep) {
  for (const bool Step : {false, true}) {
    SCOPED_TRACE(Step ? "a step first" : "shown first");
    // A window and form of its own, since the fixture's form was created without a picture and has
    // loaded one since.
    test::FakeWindow Started;
    TMainForm Opened{Started, Started.Pictures, test::HostSystem()};
    Opened.FormCreate({In("b.png")});
    EXPECT_EQ(*Opened.FileList, TStringList{In("b.png")}) << "the picture alone at first";
    EXPECT_EQ(Started.Watched, "");
    if (Step) {
      Opened.FormMouseDown(TMouseButton::mbRight, ssRight, 10, 10);
      Opened.FormMouseWheel(ssRight, 120, {10, 10});
      EXPECT_EQ(Opened.FileList->size(), 3U);
      EXPECT_EQ((*Opened.FileList)[static_cast<size_t>(Opened.FileIndex)], In("d.png"));
    } else {
      ASSERT_TRUE(Opened.CatalogueToRead());
      Opened.ReadCatalogue();
      EXPECT_EQ(*Opened.FileList, (TStringList{In("a.png"), In("b.png"), In("d.png")}));
      // The index moves from 0 in the list of one to 1, as a.png now stands before the shown
      // picture.
      EXPECT_EQ(Opened.FileIndex, 1);
    }
    EXPECT_FALSE(Opened.CatalogueToRead());
    EXPECT_EQ(Started.Watched, Dir / "live");
    Opened.FormDestroy();
  }
}

}  // namespace
}  // namespace orvi
