/*
 * Steps the main form through a catalogue while the test decides when each decode ends. A step
 * opens its picture without waiting; the test then sets flags on the picture handed out last and
 * calls PictureProgress, as news from the decoder would. What the form shows is read from its
 * texts, its picture and the repaint count, and the read-ahead from the list the source was last
 * given. The source and the file system played here touch no real file.
 */
#include <gtest/gtest.h>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

using test::FakePicture;

// Pictures whose decode a test plays by hand: a step's picture is still decoding when Open
// returns, a named one is complete.
class PlayedSource : public IPictureSource {
 public:
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override {
    // Thrown before Last is set, so Last still points to the picture of an earlier Open, if there
    // was one.
    if (FileName.ends_with(".bad")) throw Exception("damaged header");
    auto Picture = std::make_unique<FakePicture>(64, 48);
    Picture->Done = Wait;
    // The caller owns the picture, so this pointer is good only as long as the form keeps it.
    Last = Picture.get();
    return Picture;
  }
  void ReadAhead(const TStringList& Entries, TSize FitInto) override {
    Ahead = Entries;
    Fit = FitInto;
  }
  FakePicture* Last = nullptr;
  TStringList Ahead;
  TSize Fit;
};

// Every entry of the catalogue is there, as the pictures played stand for files.
class PlayedFiles : public IFileSystem {
 public:
  bool FileExists(const std::string&) const override { return true; }
  bool FolderExists(const std::string&) const override { return false; }
  void ScanFolder(TStringList&, const std::string&, const std::string&) const override {}
};

class DecodeBehind : public testing::Test {
 protected:
  void SetUp() override {
    Form.FormCreate({});
    Form.FileList->assign({"/p/a.png", "/p/b.png", "/p/c.png"});
    Form.FileIndex = 0;
  }
  // One wheel notch with the right button held goes to the next entry: after SetUp, from index 0
  // to 1, which is b.png.
  void Step() {
    Form.FormMouseDown(TMouseButton::mbRight, ssRight, 0, 0);
    Form.FormMouseWheel(ssRight, 120, {});
    Form.FormMouseUp(TMouseButton::mbRight, 0, 0, 0);
  }
  // These come before Form because it is constructed with them; they are then also destroyed after
  // it.
  test::FakeWindow Window;
  PlayedSource Pictures;
  PlayedFiles Files;
  TMainForm Form{
      Window, Pictures, {Files, test::HostSystem().Shortcuts, test::HostSystem().Settings}};
};

TEST_F(DecodeBehind, AStepShowsThePictureOnceItIsDecoded) {
  const int Before = Window.Repaints;
  Step();
  EXPECT_EQ(Form.InfoText, "File: /p/b.png\r\nWidth: 64\r\nHeight: 48\r\n")
      << "the size comes from the header";
  EXPECT_EQ(Window.Repaints, Before) << "the picture before stays on the screen meanwhile";
  Form.PictureProgress();
  EXPECT_EQ(Window.Repaints, Before) << "news of another picture changes nothing";
  Pictures.Last->Done = true;
  Pictures.Last->Changed = true;
  Form.PictureProgress();
  EXPECT_EQ(Window.Repaints, Before + 1);
  EXPECT_EQ(Form.ErrorText, "");
}

TEST_F(DecodeBehind, DataFoundDamagedBehindEndsAsAFailedOpen) {
  Step();
  Pictures.Last->Done = true;
  Pictures.Last->Damaged = true;
  Pictures.Last->Changed = true;
  Form.PictureProgress();
  EXPECT_EQ(Form.ErrorText, "Cannot open \"/p/b.png\".");
  EXPECT_EQ(Form.InfoText, "");
  EXPECT_EQ(Form.Picture->Width(), 0);
  EXPECT_EQ(Form.FileIndex, 1) << "the next step goes on from there";
}

TEST_F(DecodeBehind, DamagedHeaderFailsAtOnce) {
  Form.FileList->assign({"/p/a.png", "/p/b.bad"});
  const int Before = Window.Repaints;
  Step();
  EXPECT_EQ(Form.ErrorText, "Cannot open \"/p/b.bad\".");
  EXPECT_EQ(Form.Picture->Width(), 0);
  // The repaint comes from the step itself: no PictureProgress is needed when Open throws.
  EXPECT_EQ(Window.Repaints, Before + 1);
}

TEST_F(DecodeBehind, NeighboursAreReadAheadForTheViewShown) {
  Step();
  // From index 1 the next entry, c.png, comes before the previous one, a.png.
  EXPECT_EQ(Pictures.Ahead, (TStringList{"/p/c.png", "/p/a.png"}));
  EXPECT_EQ(Pictures.Fit, TSize{});
  Window.Bounds = {0, 0, 1920, 1080};
  Form.FormMouseDown(TMouseButton::mbMiddle, ssMiddle | ssDouble, 5, 5);
  EXPECT_EQ(Pictures.Fit, (TSize{1920, 1080})) << "switching to the fitted view fits them too";
  Form.FileList->assign({"/p/only.png"});
  Form.FileIndex = 0;
  // The list checked above had two entries, so an empty one now shows that the source was told
  // again.
  Step();
  EXPECT_EQ(Pictures.Ahead, TStringList{}) << "a catalogue of one has no neighbours";
}

}  // namespace
}  // namespace orvi
