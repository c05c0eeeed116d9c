// The window's clock for a moving picture: each frame stays its own time, a frame late in
// decoding is shown once it is there, and a minimised window neither shows nor decodes frames.
#include <gtest/gtest.h>

#include <deque>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

// A moving picture whose frames a test hands over by hand: Delays of the frames decoded and not
// yet shown, -1 once the shown one is the last.
class FramesPicture : public test::FakePicture {
 public:
  FramesPicture() : FakePicture(64, 48) {}
  int32_t FrameDelay() const override { return Done ? ShownDelay : -1; }
  bool NextFrame() override {
    if (Decoded.empty()) return false;
    ShownDelay = Decoded.front();
    Decoded.pop_front();
    ++Shown;
    return true;
  }
  void DecodeFrames(bool Ahead) override { DecodingAhead = Ahead; }
  int32_t ShownDelay = 80;
  std::deque<int32_t> Decoded;
  int Shown = 0;
  bool DecodingAhead = true;
};

class FramesSource : public IPictureSource {
 public:
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override {
    if (FileName.ends_with(".png")) return std::make_unique<test::FakePicture>(10, 10);
    auto Picture = std::make_unique<FramesPicture>();
    // A step's picture is still decoding when it opens.
    Picture->Done = Wait;
    Last = Picture.get();
    return Picture;
  }
  void ReadAhead(const TStringList& /*Entries*/, TSize /*FitInto*/) override {}
  FramesPicture* Last = nullptr;
};

class FrameClock : public testing::Test {
 protected:
  void SetUp() override {
    Form.FormCreate({});
    Form.LoadFile("/p/moving.gif", false);
    Pictures.Last->Done = true;
    Pictures.Last->Changed = true;
    Form.PictureProgress();
  }
  test::FakeWindow Window;
  FramesSource Pictures;
  TMainForm Form{Window, Pictures, test::HostSystem()};
};

TEST_F(FrameClock, EachFrameStaysItsOwnTime) {
  EXPECT_EQ(Window.FrameTimer, 80) << "the first frame's time starts with the picture";
  Pictures.Last->Decoded = {120, 40};
  const int Before = Window.Repaints;
  Form.FrameDue();
  EXPECT_EQ(Window.Repaints, Before + 1);
  EXPECT_EQ(Window.FrameTimer, 120);
  Form.FrameDue();
  EXPECT_EQ(Window.FrameTimer, 40);
}

TEST_F(FrameClock, AFrameStillDecodingWhenDueIsShownOnceItIsThere) {
  Window.FrameTimer = -1;
  const int Before = Window.Repaints;
  Form.FrameDue();
  EXPECT_EQ(Window.Repaints, Before) << "the frame shown stays";
  EXPECT_EQ(Window.FrameTimer, -1);
  Pictures.Last->Decoded = {60};
  Form.PictureProgress();
  EXPECT_EQ(Pictures.Last->Shown, 1);
  EXPECT_EQ(Window.Repaints, Before + 1);
  EXPECT_EQ(Window.FrameTimer, 60);
}

TEST_F(FrameClock, TheLastFrameForGoodStopsTheClock) {
  Pictures.Last->Decoded = {-1};
  Form.FrameDue();
  EXPECT_EQ(Window.FrameTimer, -1);
}

TEST_F(FrameClock, AMinimisedWindowNeitherShowsNorDecodesFrames) {
  Pictures.Last->Decoded = {60};
  Window.State = TWindowState::wsMinimized;
  Form.WindowStateChanged();
  EXPECT_EQ(Window.FrameTimer, -1);
  EXPECT_FALSE(Pictures.Last->DecodingAhead);
  Form.FrameDue();
  Form.PictureProgress();
  EXPECT_EQ(Pictures.Last->Shown, 0);

  Window.State = TWindowState::wsNormal;
  Form.WindowStateChanged();
  EXPECT_TRUE(Pictures.Last->DecodingAhead);
  EXPECT_EQ(Window.FrameTimer, 80) << "the frame shown stays its whole time again";
}

TEST_F(FrameClock, StartsOnceTheFirstFrameIsDecodedAndStopsForAStillPicture) {
  Form.LoadFile("/p/behind.gif", false);
  EXPECT_EQ(Window.FrameTimer, -1) << "no clock while the first frame decodes";
  Pictures.Last->Done = true;
  Pictures.Last->Changed = true;
  Form.PictureProgress();
  EXPECT_EQ(Window.FrameTimer, 80);
  Form.LoadFile("/p/still.png", false);
  EXPECT_EQ(Window.FrameTimer, -1);
}

}  // namespace
}  // namespace orvi
