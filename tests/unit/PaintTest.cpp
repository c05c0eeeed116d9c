/*
 * Runs the main form's FormPaint against a fake window and compares the recorded canvas calls with
 * expected text. The tests set the form's fields directly, paint, then read the calls and the
 * scroll offsets, which painting may change. The recordings pile up, so tests that paint several
 * times clear them before each paint.
 */
#include <gtest/gtest.h>

#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

using test::FakePicture;

class Paint : public testing::Test {
 protected:
  void SetUp() override {
    Form.FormCreate({});
    Window.Bounds = {0, 236, 673, 240};
  }
  void Show(int32_t W, int32_t H) {
    auto P = std::make_unique<FakePicture>(W, H);
    // Form takes over the picture, so this pointer is only borrowed and is good until the next
    // Show.
    Picture = P.get();
    Form.Picture = std::move(P);
  }
  std::string CopyCall() const {
    for (const std::string& Call : Window.FCanvas.Calls) {
      if (Call.rfind("CopyRect", 0) == 0) return Call;
    }
    return "none";
  }

  // Has to stand above Form, which is constructed from it and is destroyed before it.
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
  FakePicture* Picture = nullptr;
};

TEST_F(Paint, BackgroundThenTenOverlayDrawsInOrder) {
  Form.FormPaint();
  // Nine black copies, shifted by 0 to 2 pixels each way, then the white text, which must come
  // last or black would cover it.
  const std::vector<std::string> Expected = {
      "Clear",
      "Font black",
      "Text (0,0,673,240) at 0,0",
      "Text (0,0,673,240) at 1,0",
      "Text (0,0,673,240) at 2,0",
      "Text (0,0,673,240) at 0,1",
      "Text (0,0,673,240) at 1,1",
      "Text (0,0,673,240) at 2,1",
      "Text (0,0,673,240) at 0,2",
      "Text (0,0,673,240) at 1,2",
      "Text (0,0,673,240) at 2,2",
      "Font white",
      "Text (0,0,673,240) at 0,0",
  };
  EXPECT_EQ(Window.FCanvas.Calls, Expected);
  EXPECT_EQ(Window.FCanvas.Texts, std::vector<std::string>(10, "\r\n"));
}

TEST_F(Paint, ActualSizeClampsTheOffsets) {
  struct Case {
    int32_t PW, PH, W, H, ScrollX, ScrollY;
    int32_t ClampedX, ClampedY;
    const char* Copy;
  };
  // An offset ends between 0 and the picture's size less the window's: 2000 - 673 = 1327 and 1500
  // - 240 = 1260. A picture smaller than the window gets 0.
  for (const Case& C : {
           Case{300, 200, 673, 240, 50, -10, 0, 0, "CopyRect (0,0,300,200) from (0,0,300,200)"},
           Case{2000, 1500, 673, 240, 5000, 100, 1327, 100,
                "CopyRect (0,0,673,240) from (1327,100,2000,340)"},
           Case{2000, 1500, 673, 240, INT32_MIN, INT32_MAX, 0, 1260,
                "CopyRect (0,0,673,240) from (0,1260,673,1500)"},
           Case{0, 0, 673, 240, 7, 7, 0, 0, "CopyRect (0,0,0,0) from (0,0,0,0)"},
       }) {
    Window.FCanvas.Calls.clear();
    Window.Bounds = {0, 0, C.W, C.H};
    Show(C.PW, C.PH);
    Form.ScrollX = C.ScrollX;
    Form.ScrollY = C.ScrollY;
    Form.FormPaint();
    EXPECT_EQ(Form.ScrollX, C.ClampedX) << C.Copy;
    EXPECT_EQ(Form.ScrollY, C.ClampedY) << C.Copy;
    EXPECT_EQ(CopyCall(), C.Copy);
    EXPECT_EQ(Picture->Prepared, 1);
  }
}

TEST_F(Paint, FittedIsCentredAndClampsToo) {
  struct Case {
    int32_t PW, PH;
    const char* Copy;
  };
  Window.Bounds = {0, 0, 1920, 1080};
  Form.ViewMode = 2;
  // The smaller ratio sets the scale: 4000 x 3000 becomes 1440 x 1080, with (1920 - 1440) / 2 =
  // 240 left on each side. Small pictures are enlarged, and an empty one gets zero width at the
  // centre, 960.
  for (const Case& C : {
           Case{4000, 3000, "CopyRect (240,0,1680,1080) from (0,0,4000,3000)"},
           Case{100, 20, "CopyRect (0,348,1920,732) from (0,0,100,20)"},
           Case{1920, 1080, "CopyRect (0,0,1920,1080) from (0,0,1920,1080)"},
           Case{800, 600, "CopyRect (240,0,1680,1080) from (0,0,800,600)"},
           Case{0, 0, "CopyRect (960,0,960,1080) from (0,0,0,0)"},
       }) {
    Window.FCanvas.Calls.clear();
    Show(C.PW, C.PH);
    Form.ScrollX = 99999;
    Form.FormPaint();
    EXPECT_EQ(CopyCall(), C.Copy);
    // The offset is clamped although a fitted picture is copied whole: 99999 becomes 2080 for a
    // width of 4000.
    EXPECT_EQ(Form.ScrollX, std::max(0, C.PW - 1920));
  }
}

TEST_F(Paint, WithoutAPictureNothingIsCopiedAndOffsetsStay) {
  Form.ScrollX = -500;
  Form.FormPaint();
  EXPECT_EQ(CopyCall(), "none");
  EXPECT_EQ(Form.ScrollX, -500);
}

TEST_F(Paint, OverlayText) {
  struct Case {
    bool ShowInfo;
    int32_t FileIndex;
    size_t Entries;
    std::string Error;
    std::string Expected;
  };
  const std::string Info = "File: /p/a.png\r\nWidth: 4\r\nHeight: 3\r\n";
  // The index counts from 0 and is shown plus one, so -1 reads as 0. It is not held to the list's
  // length, as 6 / 3 shows. The error's line end stays even when there is no error.
  for (const Case& C : {
           Case{false, 2, 17, "", "\r\n"},
           Case{false, 2, 17, "Cannot open \"x\".", "Cannot open \"x\".\r\n"},
           Case{true, 2, 17, "", "3 / 17\r\n\r\n" + Info},
           Case{true, -1, 0, "", "0 / 0\r\n\r\n" + Info},
           Case{true, 5, 3, "E", "6 / 3\r\nE\r\n" + Info},
       }) {
    Window.FCanvas.Texts.clear();
    Form.ShowInfo = C.ShowInfo;
    Form.FileIndex = C.FileIndex;
    Form.FileList->assign(C.Entries, "/p/x.png");
    Form.ErrorText = C.Error;
    Form.InfoText = Info;
    Form.FormPaint();
    EXPECT_EQ(Window.FCanvas.Texts, std::vector<std::string>(10, C.Expected));
  }
}

}  // namespace
}  // namespace orvi
