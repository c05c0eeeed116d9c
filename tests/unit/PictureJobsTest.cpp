#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pictures/JobPicture.h"
#include "pictures/PictureJobs.h"
#include "pictures/Scaler.h"
#include "support/Eventually.h"
#include "support/FakeWindow.h"
#include "support/JpegFiles.h"
#include "support/ObservedJobs.h"
#include "support/Pictures.h"
#include "support/PixelImages.h"
#include "support/RowGate.h"
#include "support/ShortcutWriter.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using test::Eventually;

// The rows a decode hands over at once.
constexpr int32_t Batch = 64;

class PictureJobsTest : public testing::Test {
 protected:
  void SetUp() override {
    // With 20 and 10 rows, both pictures stay below one batch of 64, so a gate that allows one
    // batch never stops them.
    test::WritePicture(Dir / "a.png", "png", 30, 20);
    test::WritePicture(Dir / "b.jpg", "jpeg", 40, 10);
    // The row hook is in place before Resume, so the decodes that follow report their rows to the
    // gate from the start.
    Jobs.OnRows([this](const TPictureJob& Job, int32_t Rows) { Gate.Hold(Job, Rows); });
    Jobs.Resume();
  }
  // A large picture, whose decode takes a while.
  std::string Slow() {
    // Writes the file anew on each call, which would make an earlier decode of it stale. Tests
    // therefore call this once and afterwards name the file by its path.
    test::WriteFile(Dir / "slow.jpg", test::JpegOf(test::Detailed(3000, 2000), true));
    return Dir / "slow.jpg";
  }
  // Holds every decode after its first batch of rows, the small pictures' being fewer, until it
  // is abandoned: a large one still runs then, however fast the machine.
  void HoldLargeOnes() { Gate.Allow(Batch); }
  // Declared first and so destroyed last: the files remain in place while the jobs and the gate
  // end.
  test::TempDir Dir;
  // Outlives the jobs, whose end lets go of what it holds.
  test::RowGate Gate;
  test::TObservedJobs Jobs;
};

TEST_F(PictureJobsTest, StepOntoAPictureReadAheadTakesItReady) {
  Jobs.ReadAhead({Dir / "a.png", Dir / "b.jpg"}, {});
  Jobs.WaitIdle();
  // Want is told not to wait, so finding the job finished right away shows that the picture was
  // ready beforehand.
  const auto Job = Jobs.Want(Dir / "a.png", false);
  ASSERT_TRUE(Jobs.Finished(*Job));
  EXPECT_EQ(Job->Image.Width(), 30);
  EXPECT_EQ(Job->Image.Format(), TPixelFormat::Rgb32) << "converted on the worker";
  EXPECT_EQ(Jobs.Decodes(), 2);
  EXPECT_EQ(Jobs.Held(), 1u);
  // Taking the picture removed it from the held entries, so asking again costs a third decode.
  Jobs.Want(Dir / "a.png", true);
  EXPECT_EQ(Jobs.Decodes(), 3) << "taken once";
}

TEST_F(PictureJobsTest, ChangedOrReplacedFilesAreReadAnew) {
  Jobs.ReadAhead({Dir / "a.png", Dir / "b.jpg"}, {});
  Jobs.WaitIdle();
  test::WritePicture(Dir / "a.png", "png", 31, 21);
  const std::string Same = test::ReadFile(Dir / "b.jpg");
  // The same bytes are written under another name and moved over the old file. Content and length
  // stay equal while the file behind the name is a new one, so comparing those alone would wrongly
  // reuse the old decode.
  test::WriteFile(Dir / "b2.jpg", Same);
  fs::rename(Dir / "b2.jpg", Dir / "b.jpg");
  EXPECT_EQ(Jobs.Want(Dir / "a.png", true)->Image.Width(), 31);
  EXPECT_EQ(Jobs.Decodes(), 3);
  Jobs.Want(Dir / "b.jpg", true);
  EXPECT_EQ(Jobs.Decodes(), 4) << "same bytes, but another file";
}

TEST_F(PictureJobsTest, StepOntoAPictureStillBeingReadAheadTakesThatDecode) {
  test::WritePicture(Dir / "big.jpg", "jpeg", 3000, 2000);
  Jobs.ReadAhead({Dir / "big.jpg"}, {});
  // Waits until the decode is counted, so that Want finds it begun and has something to join.
  ASSERT_TRUE(Eventually([&] { return Jobs.Decodes() == 1; }));
  EXPECT_EQ(Jobs.Want(Dir / "big.jpg", true)->Image.Width(), 3000);
  Jobs.WaitIdle();
  EXPECT_EQ(Jobs.Decodes(), 1) << "no second decode of the same file";
}

TEST_F(PictureJobsTest, MemoryIsBounded) {
  // Both pictures exceed the limit of 1000: a.png needs 2400 bytes and b.jpg 40 x 10 x 4 = 1600.
  // Naming a.png twice must not add a third entry.
  test::TObservedJobs Small{1000};
  Small.Resume();
  Small.ReadAhead({Dir / "a.png", Dir / "b.jpg", Dir / "a.png"}, {});
  EXPECT_LE(Small.Held(), 2u);
  Small.WaitIdle();
  EXPECT_EQ(Small.Want(Dir / "a.png", true)->Image.Width(), 30)
      << "30 x 20 x 4 bytes is past what this one reads ahead: decoded when stepped to";
  EXPECT_EQ(Small.Decodes(), 3);
  Small.ReadAhead({Dir / "b.jpg"}, {});
  EXPECT_EQ(Small.Held(), 1u) << "entries that are no neighbours any more are let go";
}

TEST_F(PictureJobsTest, TheFittedViewFindsItsReductionReady) {
  Jobs.ReadAhead({Dir / "a.png", Dir / "b.jpg"}, {});
  Jobs.WaitIdle();
  // The second call names the same files and adds a box to fit. The decoded pixels are kept and
  // only the reduction is new work, so the count stays at 2.
  Jobs.ReadAhead({Dir / "a.png", Dir / "b.jpg"}, {15, 15});
  Jobs.WaitIdle();
  EXPECT_EQ(Jobs.Decodes(), 2) << "switching to the fitted view scales, it does not decode";
  const auto A = Jobs.Want(Dir / "a.png", false);
  ASSERT_TRUE(Jobs.Finished(*A));
  // Fitting 30 x 20 into 15 x 15 is limited by the width, which halves both sides to 15 x 10.
  EXPECT_EQ(test::AsImage(A->Fitted),
            test::AsImage(ScaledSmoothly(A->Image, {15, 10}, HeapPixels)));
}

// The decoder program reads every format: nothing waits for the viewer's toolkit.
TEST_F(PictureJobsTest, EveryPictureIsReadBeforeTheToolkitIsUp) {
  // Resume is not called on this object: StartFirst has to do its work without it.
  test::TObservedJobs First;
  First.StartFirst(Dir / "b.jpg");
  First.WaitIdle();
  EXPECT_EQ(First.Want(Dir / "b.jpg", true)->Image.Size(), (TSize{40, 10}));
  EXPECT_EQ(First.Decodes(), 1) << "taken from the early decode";
  test::WritePicture(Dir / "c.bmp", "bmp", 4, 4);
  First.StartFirst(Dir / "c.bmp");
  First.WaitIdle();
  EXPECT_EQ(First.Want(Dir / "c.bmp", true)->Image.Size(), (TSize{4, 4}));
  EXPECT_EQ(First.Decodes(), 2) << "a BMP is taken from the early decode too";
}

// The pixels a picture took from its decode are its own: once it is let go of, its memory may
// hold the next picture, and the first decode, its pixels taken, is not taken again.
TEST_F(PictureJobsTest, APictureShownAgainShowsItsOwnPixels) {
  test::WritePicture(Dir / "red.png", "png", 30, 20, QColor(200, 0, 0));
  test::WritePicture(Dir / "blue.png", "png", 30, 20, QColor(0, 0, 200));
  TJobPictureSource Source{Jobs};
  Jobs.StartFirst(Dir / "red.png");
  Jobs.WaitIdle();
  for (const auto& [Name, Colour] : {std::pair{"red.png", qRgb(200, 0, 0)},
                                     {"blue.png", qRgb(0, 0, 200)},
                                     {"red.png", qRgb(200, 0, 0)}}) {
    // Each picture is destroyed at the end of its round, before the next one opens, so its memory
    // is free for reuse by then.
    const std::unique_ptr<IPicture> Picture = Source.Open(Dir / Name, true);
    const QImage Shown = test::AsImage(static_cast<TJobPicture&>(*Picture).Pixels());
    ASSERT_FALSE(Shown.isNull()) << Name;
    EXPECT_EQ(Shown.pixel(0, 0), Colour) << Name;
  }
}

TEST_F(PictureJobsTest, FailuresAreLeftToTheStep) {
  test::WriteFile(Dir / "broken.png", "nope");
  Jobs.ReadAhead({Dir / "broken.png", Dir / "missing.png"}, {});
  Jobs.WaitIdle();
  // ReadAhead itself reports nothing for either file. The missing one throws even when Want is
  // told not to wait.
  EXPECT_THROW(Jobs.Want(Dir / "broken.png", true), Exception);
  EXPECT_THROW(Jobs.Want(Dir / "missing.png", false), Exception);
}

// Counts the opens of the files it watches, by whoever opens them, as the kernel tells them.
class OpenWatch {
 public:
  OpenWatch() : FNotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { close(FNotify); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool Watch(const std::string& FileName) const {
    return inotify_add_watch(FNotify, FileName.c_str(), IN_OPEN) >= 0;
  }
  // The opens since the last call: each is told before the open returns.
  int Opens() const {
    int Count = 0;
    alignas(inotify_event) char Events[4096];
    ssize_t Got = 0;
    while ((Got = read(FNotify, Events, sizeof Events)) > 0) {
      for (ssize_t At = 0; At < Got;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(Events + At);
        ++Count;
        At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
      }
    }
    return Count;
  }

 private:
  int FNotify;
};

// The other end of a pseudo-terminal: a terminal device as a serial port is one, of this test's
// own, so that nobody else opens it meanwhile.
class Terminal {
 public:
  Terminal() : FMaster(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (FMaster >= 0 && grantpt(FMaster) == 0 && unlockpt(FMaster) == 0) {
      FDevice = ptsname(FMaster);
    }
  }
  ~Terminal() {
    if (FMaster >= 0) close(FMaster);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  const std::string& Device() const { return FDevice; }

 private:
  int FMaster;
  std::string FDevice;
};

// Opening a device has effects of its own (a serial port raises its lines, a modem may dial),
// and a named pipe lets its writer go on: neither is opened to be read ahead, nor on a step,
// which fails at once.
TEST_F(PictureJobsTest, NothingButARegularFileIsOpened) {
  const Terminal Port;
  ASSERT_FALSE(Port.Device().empty());
  ASSERT_EQ(mkfifo((Dir / "c.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((Dir / "pipe.lnk").c_str(), 0600), 0);
  fs::create_symlink(Port.Device(), Dir / "port.jpg");
  fs::create_symlink("/dev/zero", Dir / "zero.png");
  test::WriteFile(Dir / "to-pipe.lnk", test::MakeShortcut(Dir / "c.png"));
  test::WriteFile(Dir / "to-port.lnk", test::MakeShortcut(Dir / "port.jpg"));
  const OpenWatch Watch;
  ASSERT_TRUE(Watch.Watch(Dir / "c.png"));
  ASSERT_TRUE(Watch.Watch(Dir / "pipe.lnk"));
  ASSERT_TRUE(Watch.Watch(Port.Device()));
  struct Case {
    const char* Entry;
    const char* Opened;
  };
  for (const Case& C : {Case{"c.png", "c.png"}, Case{"port.jpg", "port.jpg"},
                        Case{"zero.png", "zero.png"}, Case{"to-pipe.lnk", "c.png"},
                        Case{"to-port.lnk", "port.jpg"}, Case{"pipe.lnk", "pipe.lnk"}}) {
    SCOPED_TRACE(C.Entry);
    Jobs.ReadAhead({Dir / C.Entry}, {});
    Jobs.WaitIdle();
    EXPECT_EQ(Watch.Opens(), 0) << "read ahead";
    EXPECT_THROW(Jobs.Want(Dir / C.Opened, true), Exception);
    EXPECT_EQ(Watch.Opens(), 0) << "stepped onto";
  }
}

TEST_F(PictureJobsTest, AStepNeverWaitsForAnotherPicturesWork) {
  HoldLargeOnes();
  // The gate is set before this call and the slow picture comes first in the list, so it is the
  // one being held when the small one is asked for.
  Jobs.ReadAhead({Slow(), Dir / "a.png"}, {});
  ASSERT_TRUE(Gate.AwaitReached(Dir / "slow.jpg", Batch)) << "the slow one has begun";
  const auto Small = Jobs.Want(Dir / "a.png", false);
  ASSERT_TRUE(Eventually([&] { return Jobs.Finished(*Small); }));
  const auto Big = Jobs.Want(Dir / "slow.jpg", false);
  EXPECT_FALSE(Jobs.Finished(*Big)) << "the small one came first, the slow one still runs";
  EXPECT_EQ(Small->Image.Width(), 30);
  // As the window does with the picture it shows, before the jobs end.
  Jobs.Abandon(*Big);
}

TEST_F(PictureJobsTest, WorkNobodyNeedsIsAbandoned) {
  HoldLargeOnes();
  Jobs.ReadAhead({Slow()}, {});
  ASSERT_TRUE(Gate.AwaitReached(Dir / "slow.jpg", Batch));
  // An empty list leaves the held decode without a purpose. WaitIdle can return only because
  // abandoning it also releases it from the gate.
  Jobs.ReadAhead({}, {});
  Jobs.WaitIdle();
  EXPECT_EQ(Jobs.Held(), 0u);
  const auto Passed = Jobs.Want(Dir / "slow.jpg", false);
  Jobs.Want(Dir / "b.jpg", false);
  EXPECT_TRUE(Passed->Cancel.Raised()) << "a step onward abandons the picture passed over";
  Jobs.WaitIdle();
  // Read after WaitIdle, when no worker can still be filling it. The decode was stopped partway,
  // so no partial picture may be left here.
  EXPECT_TRUE(Passed->Image.IsNull());
}

TEST_F(PictureJobsTest, ThePictureShownHearsWhenItsDecodeBehindIsDone) {
  std::atomic<int> Heard = 0;
  Jobs.SetNotify([&] { ++Heard; });
  HoldLargeOnes();
  const std::string File = Slow();
  const auto Job = Jobs.Want(File, false);
  ASSERT_TRUE(Gate.AwaitReached(File, Batch));
  EXPECT_EQ(Jobs.ShownSize(*Job), (TSize{3000, 2000})) << "the size is known before the pixels";
  EXPECT_EQ(Heard, 0);
  // Told once it is done, after the lock is let go.
  Gate.Allow(INT32_MAX);
  ASSERT_TRUE(Eventually([&] { return Heard == 1; }));
  EXPECT_TRUE(Jobs.Finished(*Job));
  EXPECT_EQ(Job->Image.Size(), (TSize{3000, 2000}));
}

// A drawing whose renderings wait until the test lets them go, or until they are given up. Asked
// on the thread that made it, the window's here, it renders at once instead of waiting: a picture
// that waited for its rendering there shows as a failed test, not as a hang.
class THeldDrawing : public IDrawing {
 public:
  TPixelBuffer Render(TSize Size, const TPixelAllocator& Allocate,
                      const TCancel& Cancel) const override {
    std::unique_lock<std::mutex> Guard(FLock);
    FAsked.push_back(Size);
    FChanged.notify_all();
    if (std::this_thread::get_id() == FWindowThread) {
      ++FOnTheWindowsThread;
    } else {
      // The cancel flag tells nobody: it is looked at every few milliseconds.
      while (!FLetGo && !Cancel.Raised()) FChanged.wait_for(Guard, std::chrono::milliseconds(2));
      if (!FLetGo) {
        FGivenUp.push_back(Size);
        throw TCancelled();
      }
    }
    return AllocatePixels(Size, TPixelFormat::Rgb32, Allocate, true);
  }
  void LetGo() {
    const std::lock_guard<std::mutex> Guard(FLock);
    FLetGo = true;
    FChanged.notify_all();
  }
  // Waits until a rendering at Size was asked for; false when none was by Patience.
  bool AwaitAsked(TSize Size) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, test::Patience, [&] {
      return std::find(FAsked.begin(), FAsked.end(), Size) != FAsked.end();
    });
  }
  int OnTheWindowsThread() {
    const std::lock_guard<std::mutex> Guard(FLock);
    return FOnTheWindowsThread;
  }
  std::vector<TSize> GivenUp() {
    const std::lock_guard<std::mutex> Guard(FLock);
    return FGivenUp;
  }

 private:
  const std::thread::id FWindowThread = std::this_thread::get_id();
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  mutable std::vector<TSize> FAsked;
  mutable int FOnTheWindowsThread = 0;
  mutable std::vector<TSize> FGivenUp;
  bool FLetGo = false;
};

class FittedDrawingTest : public PictureJobsTest {
 protected:
  // A drawing of 16 x 9 whose pixels at its own size are decoded.
  std::unique_ptr<TJobPicture> Open() {
    auto Job = std::make_shared<TPictureJob>();
    Job->Shown = {16, 9};
    Job->Image = AllocatePixels(Job->Shown, TPixelFormat::Rgb32, HeapPixels, true);
    Job->Drawing = Drawing;
    Job->Done = true;
    return std::make_unique<TJobPicture>(Jobs, Job);
  }
  // What a fitted paint into Size copied from: the pixels at hand or a rendering at Size.
  std::string Painted(TJobPicture& Picture, TSize Size) {
    test::FakeCanvas Canvas;
    Picture.DrawFitted(Canvas, {0, 0, Size.Width, Size.Height});
    return Canvas.Calls.empty() ? "nothing" : Canvas.Calls.back();
  }
  const std::shared_ptr<THeldDrawing> Drawing = std::make_shared<THeldDrawing>();
};

TEST_F(FittedDrawingTest, TheWindowShowsThePixelsAtHandUntilTheNewSizeIsRendered) {
  std::atomic<int> Heard = 0;
  Jobs.SetNotify([&] { ++Heard; });
  const std::unique_ptr<TJobPicture> Picture = Open();
  EXPECT_EQ(Painted(*Picture, {320, 180}), "CopyRect (0,0,320,180) from (0,0,16,9)")
      << "the drawing at its own size, stretched";
  ASSERT_EQ(Drawing->OnTheWindowsThread(), 0);
  ASSERT_TRUE(Drawing->AwaitAsked({320, 180}));
  Drawing->LetGo();
  ASSERT_TRUE(Eventually([&] { return Heard > 0; })) << "the window hears of the rendering";
  EXPECT_TRUE(Picture->Update());
  EXPECT_EQ(Painted(*Picture, {320, 180}), "CopyRect (0,0,320,180) from (0,0,320,180)");
}

TEST_F(FittedDrawingTest, ANewSizeGivesUpTheRenderingOfTheLastOne) {
  const std::unique_ptr<TJobPicture> Picture = Open();
  Painted(*Picture, {320, 180});
  ASSERT_TRUE(Drawing->AwaitAsked({320, 180}));
  EXPECT_EQ(Painted(*Picture, {640, 360}), "CopyRect (0,0,640,360) from (0,0,16,9)");
  ASSERT_EQ(Drawing->OnTheWindowsThread(), 0);
  EXPECT_EQ(Drawing->GivenUp(), (std::vector<TSize>{{320, 180}}));
  ASSERT_TRUE(Drawing->AwaitAsked({640, 360}));
  Drawing->LetGo();
  ASSERT_TRUE(Eventually([&] { return Picture->Update(); }));
  EXPECT_EQ(Painted(*Picture, {640, 360}), "CopyRect (0,0,640,360) from (0,0,640,360)");
  // Back at the size before: that rendering was given up, and is made anew.
  EXPECT_EQ(Painted(*Picture, {320, 180}), "CopyRect (0,0,320,180) from (0,0,640,360)");
}

}  // namespace
}  // namespace orvi
