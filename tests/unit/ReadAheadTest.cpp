/*
 * Checks the cache that decodes pictures on a worker before the viewer steps onto them. Prefetch
 * names the wanted files, WaitIdle waits for the worker, and Take hands a result over once, either
 * directly or through a QtPicture built on the cache. Counts of decodes and held entries show
 * whether work was reused, repeated or dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/qt/QtPicture.h"
#include "platform/qt/ReadAhead.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

// The two pictures differ in size, so a width alone tells which one was loaded.
class ReadAheadTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WritePicture(Dir / "a.png", "png", 30, 20);
    test::WritePicture(Dir / "b.jpg", "jpeg", 40, 10);
  }
  test::TempDir Dir;
};

TEST_F(ReadAheadTest, StepOntoAPictureReadAheadTakesItReady) {
  ReadAhead Cache;
  Cache.Prefetch({Dir / "a.png", Dir / "b.jpg"});
  Cache.WaitIdle();
  QtPicture Picture(&Cache);
  Picture.LoadFromFile(Dir / "a.png");
  EXPECT_EQ(Picture.Width(), 30);
  EXPECT_EQ(Picture.Image().format(), QImage::Format_RGB32) << "converted on the worker";
  EXPECT_EQ(Cache.Decodes(), 2);
  // Loading a.png took its entry out of the cache, which leaves only b.jpg.
  EXPECT_EQ(Cache.Held(), 1u);
  EXPECT_FALSE(Cache.Take(Dir / "a.png")) << "taken once";
}

TEST_F(ReadAheadTest, ChangedOrReplacedFilesAreReadAnew) {
  ReadAhead Cache;
  Cache.Prefetch({Dir / "a.png", Dir / "b.jpg"});
  Cache.WaitIdle();
  test::WritePicture(Dir / "a.png", "png", 31, 21);
  const std::string Same = test::ReadFile(Dir / "b.jpg");
  // Writing the same bytes to a second file and renaming it over b.jpg changes the file's identity
  // but not its content, so a comparison of content alone would miss it.
  test::WriteFile(Dir / "b2.jpg", Same);
  fs::rename(Dir / "b2.jpg", Dir / "b.jpg");
  EXPECT_FALSE(Cache.Take(Dir / "a.png"));
  EXPECT_FALSE(Cache.Take(Dir / "b.jpg")) << "same bytes, but another file";
  QtPicture Picture(&Cache);
  Picture.LoadFromFile(Dir / "a.png");
  EXPECT_EQ(Picture.Width(), 31);
}

TEST_F(ReadAheadTest, StepOntoAPictureStillBeingDecodedWaitsForIt) {
  test::WritePicture(Dir / "big.jpg", "jpeg", 3000, 2000);
  ReadAhead Cache;
  Cache.Prefetch({Dir / "big.jpg"});
  // There is no WaitIdle here on purpose: the load may arrive while the worker is still decoding,
  // and must then use that result.
  QtPicture Picture(&Cache);
  Picture.LoadFromFile(Dir / "big.jpg");
  EXPECT_EQ(Picture.Width(), 3000);
  Cache.WaitIdle();
  EXPECT_EQ(Cache.Decodes(), 1) << "no second decode of the same file";
}

TEST_F(ReadAheadTest, MemoryIsBounded) {
  // The bound is 1000 bytes, while a.png needs 30 x 20 x 4 = 2400. Naming a.png twice must not
  // make a third entry.
  ReadAhead Cache(1000);
  Cache.Prefetch({Dir / "a.png", Dir / "b.jpg", Dir / "a.png"});
  EXPECT_LE(Cache.Held(), 2u);
  Cache.WaitIdle();
  EXPECT_FALSE(Cache.Take(Dir / "a.png")) << "30 x 20 x 4 bytes is past this cache's bound";
  Cache.Prefetch({Dir / "b.jpg"});
  EXPECT_EQ(Cache.Held(), 1u) << "entries that are no neighbours any more are let go";
}

TEST_F(ReadAheadTest, TheFittedViewFindsItsReductionReady) {
  ReadAhead Cache;
  Cache.Prefetch({Dir / "a.png", Dir / "b.jpg"});
  Cache.WaitIdle();
  // Fitting 30 x 20 into 15 x 15 halves both sides, which gives the 15 x 10 compared below.
  Cache.Prefetch({Dir / "a.png", Dir / "b.jpg"}, QSize(15, 15));
  Cache.WaitIdle();
  EXPECT_EQ(Cache.Decodes(), 2) << "switching to the fitted view scales, it does not decode";
  const std::optional<ReadAhead::TDecoded> A = Cache.Take(Dir / "a.png");
  ASSERT_TRUE(A);
  EXPECT_EQ(A->Fitted, ScaledSmoothly(A->Image, QSize(15, 10)));
}

TEST_F(ReadAheadTest, OnlyJpegsAndPngsAreReadBeforeTheToolkitIsUp) {
  ReadAhead Cache;
  Cache.PrefetchFirst(Dir / "b.jpg");
  Cache.WaitIdle();
  const std::optional<ReadAhead::TDecoded> First = Cache.Take(Dir / "b.jpg");
  ASSERT_TRUE(First);
  EXPECT_EQ(First->Image.size(), QSize(40, 10));
  test::WritePicture(Dir / "c.bmp", "bmp", 4, 4);
  Cache.PrefetchFirst(Dir / "c.bmp");
  Cache.WaitIdle();
  EXPECT_FALSE(Cache.Take(Dir / "c.bmp")) << "Qt's BMP reader is left to the open";
}

TEST_F(ReadAheadTest, FailuresAreLeftToTheStep) {
  test::WriteFile(Dir / "broken.png", "nope");
  ReadAhead Cache;
  Cache.Prefetch({Dir / "broken.png", Dir / "missing.png"});
  Cache.WaitIdle();
  QtPicture Picture(&Cache);
  // The failed read-ahead is not reported by Prefetch or WaitIdle; the error appears when the
  // picture is loaded, and the picture stays empty.
  EXPECT_THROW(Picture.LoadFromFile(Dir / "broken.png"), Exception);
  EXPECT_EQ(Picture.Width(), 0);
}

}  // namespace
}  // namespace orvi
