#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <climits>
#include <future>
#include <thread>

#include "FormatFiles.h"
#include "pictures/JobPicture.h"
#include "pictures/PictureJobs.h"
#include "pictures/Scaler.h"
#include "platform/qt/QtPictureHost.h"
#include "support/Eventually.h"
#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/JpegFiles.h"
#include "support/ObservedJobs.h"
#include "support/PixelImages.h"
#include "support/PngFiles.h"
#include "support/RowGate.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

constexpr int PictureWidth = 300;
constexpr int PictureHeight = 1000;

// Copies what it is given to draw, so a test can compare it with a whole decode.
class PixelCanvas : public test::FakeCanvas {
 public:
  void CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) override {
    // This QImage only wraps the source's memory; the copy below takes its own pixels, so Drawn
    // stays valid after the decoder writes on or the picture is gone.
    const QImage View(Source.Bits, Source.Width, Source.Height, Source.Stride,
                      Source.Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    Drawn = View.copy(SourceRect.Left, SourceRect.Top, SourceRect.Right - SourceRect.Left,
                      SourceRect.Bottom - SourceRect.Top);
    test::FakeCanvas::CopyRect(Dest, Source, SourceRect);
  }
  // Holds the last drawing only, and stays null until something has been drawn.
  QImage Drawn;
};

// Gives the image an alpha that changes along its diagonals: the pixel at 200, 100 gets 300 % 256
// = 44. A row of 300 pixels therefore holds every alpha from 0 to 255.
QImage WithAlpha(QImage Image) {
  // The loop writes 32-bit pixels and leaves the colour bits alone, which needs this format: four
  // bytes a pixel, colours not premultiplied.
  Image = Image.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Image.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < Image.width(); ++X)
      Row[X] = (Row[X] & 0xFFFFFF) | uint32_t((X + Y) % 256) << 24;
  }
  return Image;
}

// A wide-gamut RGB profile, as a camera embeds one: its pictures are converted to sRGB.
std::string WideProfile() {
  cmsToneCurve* Curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  const cmsCIExyYTRIPLE Primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsHPROFILE Profile = cmsCreateRGBProfile(cmsD50_xyY(), &Primaries, Curves);
  // The three channels share one curve, so it is freed once. The profile keeps copies of its own,
  // which lets this happen before it is saved.
  cmsFreeToneCurve(Curve);
  return test::SavedProfile(Profile);
}

// The reference the tests compare with: decoded in one call that is given neither Jobs nor Gate.
QImage Whole(const std::string& FileName) {
  return test::AsImage(DecodePicture(FileName, MaxImageBytes));
}

class VisiblePart : public testing::Test {
 protected:
  void SetUp() override {
    Jobs.OnRows([this](const TPictureJob& Job, int32_t Rows) { Gate.Hold(Job, Rows); });
    // Jobs begin with decodes held below the part shown; this lifts that, leaving Gate as the only
    // brake. The hook is set first so that no row goes uncounted.
    Jobs.Resume();
  }
  std::string Write(const std::string& Name, const std::string& Bytes) {
    test::WriteFile(Dir / Name, Bytes);
    return Dir / Name;
  }
  std::string Plain() {
    return Write("plain.jpg", test::JpegOf(test::Detailed(PictureWidth, PictureHeight)));
  }
  // Damaged past its first few hundred rows: the file ends there.
  std::string CutShort() {
    std::string Png = test::PngOf(test::Detailed(PictureWidth, PictureHeight), {});
    // The first three quarters still hold the header, so the size reads as 300 by 1000, and enough
    // data for the rows a test shows before the damage is met.
    Png.resize(Png.size() * 3 / 4);
    return Write("cut.png", Png);
  }
  // The order matters, as members are destroyed from the last to the first: Source uses Jobs, and
  // the hook in Jobs calls Gate.
  test::TempDir Dir;
  test::RowGate Gate;
  test::TObservedJobs Jobs;
  TJobPictureSource Source{Jobs};
  PixelCanvas Canvas;
};

struct TOrderCase {
  const char* Name;
  std::string Bytes;
  // Whether its rows come in order, so that the part shown is decoded first.
  bool InPart;
};

TEST_F(VisiblePart, TheRowsShownArePaintedBeforeTheRestAndTheWholeEndsAsAWholeDecode) {
  const QImage Detailed = test::Detailed(PictureWidth, PictureHeight);
  test::TPngOptions Tagged;
  Tagged.IccProfile = WideProfile();
  test::TPngOptions Interlaced;
  Interlaced.Interlaced = true;
  test::TPngOptions Alpha;
  Alpha.Alpha = true;
  const std::string Jpeg = test::JpegOf(Detailed);
  // The last two cannot be shown in part: an interlaced PNG spreads its passes over the full
  // height, and orientation 6 is a quarter turn, so the top row shown draws on every stored row.
  for (const TOrderCase& C : {
           TOrderCase{"baseline.jpg", Jpeg, true},
           TOrderCase{"tagged.jpg", test::WithIccProfile(Jpeg, WideProfile()), true},
           TOrderCase{"plain.png", test::PngOf(Detailed, {}), true},
           TOrderCase{"alpha.png", test::PngOf(WithAlpha(Detailed), Alpha), true},
           TOrderCase{"tagged.png", test::PngOf(Detailed, Tagged), true},
           TOrderCase{"interlaced.png", test::PngOf(Detailed, Interlaced), false},
           TOrderCase{"turned.jpg", test::WithExifOrientation(Jpeg, 6, true), false},
       }) {
    const std::string File = Write(C.Name, C.Bytes);
    const QImage Expected = Whole(File);
    // Enough for the 100 rows shown, but far from all 1000.
    Gate.Allow(128);
    // Has to come before Open, since it tells which part the next picture shows first.
    Source.ShowNextAt({0, 0}, {320, 100});
    std::unique_ptr<IPicture> Picture = Source.Open(File, true);
    EXPECT_EQ(Picture->Complete(), !C.InPart) << C.Name << ": held after its first rows";
    EXPECT_TRUE(Picture->Ready()) << C.Name;
    EXPECT_EQ(Picture->Width(), Expected.width()) << C.Name;
    Picture->DrawActualSize(Canvas, {0, 0, 200, 100}, {10, 0});
    EXPECT_EQ(Canvas.Drawn, Expected.copy(10, 0, 200, 100)) << C.Name;
    Gate.Allow(INT32_MAX);
    Jobs.WaitIdle();
    // A picture that was whole when opened has no news to tell; one opened in part has its
    // remaining rows.
    EXPECT_EQ(Picture->Update(), C.InPart) << C.Name;
    ASSERT_TRUE(Picture->Complete()) << C.Name;
    const QImage Image = test::AsImage(static_cast<TJobPicture&>(*Picture).Pixels());
    EXPECT_EQ(Image.format(), Expected.format()) << C.Name;
    EXPECT_EQ(Image, Expected) << C.Name << ": byte for byte";
  }
}

TEST_F(VisiblePart, APaintBeyondTheRowsDecodedWaitsForThoseRowsOnly) {
  const std::string File = Plain();
  const QImage Expected = Whole(File);
  Gate.Allow(128);
  Source.ShowNextAt({0, 0}, {320, 100});
  std::unique_ptr<IPicture> Picture = Source.Open(File, true);
  // Scrolled down to rows 300 to 400: the decode goes on to them while the paint waits.
  std::thread Later([&] { Gate.Allow(448); });
  // Needs the rows up to 400. The gate goes to 448 on the other thread, so the paint can finish
  // while 552 rows are still missing.
  Picture->DrawActualSize(Canvas, {0, 0, 300, 100}, {0, 300});
  Later.join();
  EXPECT_EQ(Canvas.Drawn, Expected.copy(0, 300, 300, 100));
  EXPECT_FALSE(Picture->Complete()) << "the rows below were not waited for";
  // The fitted view needs every row.
  std::thread Rest([&] { Gate.Allow(INT32_MAX); });
  // Scaled from 300 by 1000 to a tenth, so even the last source row counts towards the result.
  Picture->DrawFitted(Canvas, {0, 0, 30, 100});
  Rest.join();
  EXPECT_EQ(Canvas.Drawn,
            test::AsImage(ScaledSmoothly(test::PixelsOf(Expected), {30, 100}, HeapPixels)));
  EXPECT_TRUE(Picture->Update()) << "the news is told once";
  EXPECT_FALSE(Picture->Update());
}

TEST_F(VisiblePart, TheRowsFirstDecodedAreTheOnesTheScrolledWindowShows) {
  const std::string File = Plain();
  const QImage Expected = Whole(File);
  Gate.Allow(0);
  // Rows 500 to 599 are there once 600 are decoded; the 640 allowed below suffice and leave 360
  // undone.
  Source.ShowNextAt({0, 500}, {320, 100});
  std::thread Later([&] { Gate.Allow(640); });
  std::unique_ptr<IPicture> Picture = Source.Open(File, true);
  Later.join();
  EXPECT_FALSE(Picture->Complete());
  Picture->DrawActualSize(Canvas, {0, 0, 300, 100}, {0, 500});
  EXPECT_EQ(Canvas.Drawn, Expected.copy(0, 500, 300, 100)) << "drawn while the rest is held";
  // Past the picture's end the offset is bounded as the paint bounds it.
  Picture.reset();
  Gate.Allow(0);
  // With 100 rows in view of 1000 the furthest offset is 900, not 5000. The part shown then
  // includes the last row, so the whole picture has to be decoded.
  Source.ShowNextAt({0, 5000}, {320, 100});
  std::thread Rest([&] { Gate.Allow(INT32_MAX); });
  Picture = Source.Open(File, true);
  Rest.join();
  EXPECT_TRUE(Picture->Ready());
}

TEST_F(VisiblePart, AStepAbandonsTheUnfinishedDecodeAtOnce) {
  const std::string Big = Plain();
  const std::string Small = Write("small.png", test::PngOf(test::Detailed(20, 10), {}));
  // The window is 240 rows high.
  Gate.Allow(256);
  test::FakeWindow Window;
  TMainForm Form{Window, Source, test::HostSystem()};
  Form.FormCreate({Big});
  // The window opens without waiting for its first picture.
  ASSERT_TRUE(test::Eventually([&] {
    Form.Picture->Update();
    return Form.Picture->Ready();
  }));
  Form.LoadFile(Small, false);
  Jobs.WaitIdle();
  EXPECT_LT(Gate.Reached(Big), 256 + 64) << "no row decoded past the hold";
  // The step is taken before its header: its size lines come with the news of its decode.
  Form.PictureProgress();
  EXPECT_EQ(Form.InfoText, "File: " + Small + "\r\nWidth: 20\r\nHeight: 10\r\n");
}

// Before the window has painted once, nothing else wants the processors more than the toolkit's
// start and that paint.
class VisiblePartAtStart : public VisiblePart {
 protected:
  // Replaces the base's SetUp without calling Resume, so decodes stay held by Jobs itself. These
  // tests never call Gate.Allow: here Gate only counts rows and tells when they stop.
  void SetUp() override {
    Jobs.OnRows([this](const TPictureJob& Job, int32_t Rows) { Gate.Hold(Job, Rows); });
  }
};

TEST_F(VisiblePartAtStart, TheRowsBelowTheWindowWaitForItsFirstPaintUnlessAPaintNeedsThem) {
  const std::string File = Plain();
  const QImage Expected = Whole(File);
  Source.ShowNextAt({0, 0}, {320, 100});
  std::unique_ptr<IPicture> Picture = Source.Open(File, true);
  ASSERT_TRUE(Picture->Ready());
  // Each time, the decode has stopped before the rows are counted: a decode not held would be
  // at work, or done with every row.
  ASSERT_TRUE(Gate.AwaitReached(File, 100));
  ASSERT_TRUE(Gate.AwaitStopped(File));
  EXPECT_LT(Gate.Reached(File), 100 + 64) << "decoded past the window before its first paint";
  // The window grows to its size from the settings: its rows come next, and no more.
  std::atomic<int> Told = 0;
  // Set before the view grows, so the news of the grown part is counted; atomic because it may
  // come from another thread.
  Jobs.SetNotify([&Told] { ++Told; });
  Picture->ShowAt({0, 0}, {320, 200});
  EXPECT_TRUE(Gate.AwaitReached(File, 200)) << "the grown window's rows";
  ASSERT_TRUE(Gate.AwaitStopped(File));
  EXPECT_LT(Gate.Reached(File), 200 + 64) << "decoded past the grown window";
  EXPECT_EQ(Told, 1) << "the window is told that the grown part is there";
  EXPECT_TRUE(Picture->Update()) << "and paints it";
  EXPECT_TRUE(Picture->Ready());
  // Nothing has called Resume yet: the paint itself must move the held decode on to row 400.
  Picture->DrawActualSize(Canvas, {0, 0, 300, 100}, {0, 300});
  EXPECT_EQ(Canvas.Drawn, Expected.copy(0, 300, 300, 100)) << "a scroll gets its rows";
  ASSERT_TRUE(Gate.AwaitStopped(File));
  EXPECT_LT(Gate.Reached(File), 400 + 64) << "held again past the rows the paint needed";
  Jobs.Resume();
  Jobs.WaitIdle();
  EXPECT_TRUE(Picture->Update());
  ASSERT_TRUE(Picture->Complete());
  EXPECT_EQ(test::AsImage(static_cast<TJobPicture&>(*Picture).Pixels()), Expected);
}

TEST_F(VisiblePartAtStart, AHeldDecodeGoesOnForTheFittedViewAndStopsWhenNobodyShowsIt) {
  const std::string File = Plain();
  Source.ShowNextAt({0, 0}, {320, 100});
  std::unique_ptr<IPicture> Picture = Source.Open(File, true);
  Picture->DrawFitted(Canvas, {0, 0, 30, 100});
  EXPECT_TRUE(Picture->Update());
  EXPECT_TRUE(Picture->Complete()) << "the fitted view waited for every row";
  // Held again on a second picture, which is then let go of before any paint.
  const std::string Other = Write("other.png", test::PngOf(test::Detailed(300, 1000), {}));
  Picture = Source.Open(Other, true);
  ASSERT_FALSE(Picture->Complete());
  // Its decode waits in the hold.
  ASSERT_TRUE(Gate.AwaitReached(Other, 100));
  ASSERT_TRUE(Gate.AwaitStopped(Other));
  Picture.reset();
  std::promise<void> Idle;
  // Waits on a thread of its own, so that a decode left held shows as a timeout and not as a test
  // that hangs.
  std::thread Waiter([&] {
    Jobs.WaitIdle();
    Idle.set_value();
  });
  const bool Left = Idle.get_future().wait_for(test::Patience) == std::future_status::ready;
  EXPECT_TRUE(Left) << "the abandoned decode stayed held";
  // On failure the decode must be let go, or WaitIdle would not return and the join below would
  // block for good.
  if (!Left) Jobs.Resume();
  Waiter.join();
  EXPECT_LT(Gate.Reached(Other), 100 + 64);
}

// The ways a file reaches the form: LoadFile with true, LoadFile with false, or started in Jobs
// and then given to FormCreate. Failure messages show them as 0, 1 and 2.
enum class TPath { Named, Step, AtStart };

// The rows shown come up; the data then turns out damaged: the picture ends as a damaged one
// opened whole ends, the same on every path.
TEST_F(VisiblePart, DataFoundDamagedAfterTheFirstRowsEndsAsAFailedOpenOnEveryPath) {
  for (const TPath Path : {TPath::Named, TPath::Step, TPath::AtStart}) {
    const std::string File = CutShort();
    // Lowers the gate again after the pass before opened it fully. The 256 rows lie before the
    // cut, so the picture first looks sound.
    Gate.Allow(256);
    test::FakeWindow Window;
    TMainForm Form{Window, Source, test::HostSystem()};
    if (Path == TPath::AtStart) Jobs.StartFirst(File);
    Form.FormCreate(Path == TPath::AtStart ? TStringList{File} : TStringList{});
    if (Path == TPath::Named) Form.LoadFile(File, true);
    if (Path == TPath::Step) Form.LoadFile(File, false);
    const int Shown = static_cast<int>(Path);
    ASSERT_TRUE(Form.Picture) << Shown;
    EXPECT_TRUE(test::Eventually([&] { return Form.Picture->Ready(); })) << Shown;
    Form.PictureProgress();
    EXPECT_EQ(Form.InfoText, "File: " + File + "\r\nWidth: 300\r\nHeight: 1000\r\n") << Shown;
    EXPECT_EQ(Form.ErrorText, "") << Shown;
    EXPECT_FALSE(Form.Picture->Complete()) << Shown;
    // Taken before the damage is met, so that the failure can be checked to cause exactly one more
    // repaint.
    const int Painted = Window.Repaints;
    EXPECT_GE(Painted, 1) << Shown << ": its first rows were shown";
    Gate.Allow(INT32_MAX);
    Jobs.WaitIdle();
    // The form's texts change here, when it takes up the news, so this follows WaitIdle.
    Form.PictureProgress();
    EXPECT_EQ(Form.ErrorText, "Cannot open \"" + File + "\".") << Shown;
    EXPECT_EQ(Form.InfoText, "") << Shown;
    EXPECT_EQ(Form.Picture->Width(), 0) << Shown;
    EXPECT_EQ(Window.Repaints, Painted + 1) << Shown;
    Form.Picture->DrawActualSize(Canvas, {0, 0, 300, 100}, {0, 0});
    // The canvas is shared by all three passes and nothing else draws on it, so one drawing in any
    // pass would show here.
    EXPECT_TRUE(Canvas.Drawn.isNull()) << Shown << ": nothing of it is drawn any more";
  }
}

}  // namespace
}  // namespace orvi
