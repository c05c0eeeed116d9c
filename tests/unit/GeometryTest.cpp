/*
 * Holds three whole-number view calculations to exact results, including zero sizes and both ends
 * of the 32-bit range, where a product or difference kept in 32 bits would overflow.
 */
#include <gtest/gtest.h>

#include <climits>

#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

TEST(Geometry, FitSizeScalesByTheSmallerFactor) {
  struct Case {
    int32_t PW, PH, BW, BH;
    TSize Expected;
  };
  // Fractions are cut off, not rounded: 600x400 in 1000x800 is bound by its width, and 400 * 1000
  // / 600 = 666.67 gives 666. A side of zero must not divide by zero; the box's other side is then
  // filled.
  for (const Case& C : {
           Case{800, 600, 1920, 1080, {1440, 1080}},
           Case{1000, 1000, 1920, 1080, {1080, 1080}},
           Case{1920, 1080, 1920, 1080, {1920, 1080}},
           Case{4000, 3000, 1920, 1080, {1440, 1080}},
           Case{100, 20, 1920, 1080, {1920, 384}},
           Case{600, 400, 1000, 800, {1000, 666}},
           Case{4000, 3003, 1920, 1080, {1438, 1080}},
           Case{0, 0, 1920, 1080, {0, 1080}},
           Case{0, 50, 1920, 1080, {0, 1080}},
           Case{50, 0, 1920, 1080, {1920, 0}},
           Case{INT32_MAX, 1, 1920, 1080, {1920, 0}},
           Case{1, INT32_MAX, 1920, 1080, {0, 1080}},
       }) {
    EXPECT_EQ(FitSize(C.PW, C.PH, C.BW, C.BH), C.Expected)
        << C.PW << "x" << C.PH << " in " << C.BW << "x" << C.BH;
  }
}

TEST(Geometry, ClampOffsetStaysInsideThePicture) {
  // The largest offset is the picture's length less the view's, 2000 - 673 = 1327; a picture
  // shorter than the view stays at 0.
  EXPECT_EQ(ClampOffset(5000, 2000, 673), 1327);
  EXPECT_EQ(ClampOffset(100, 1500, 240), 100);
  EXPECT_EQ(ClampOffset(50, 300, 673), 0);
  EXPECT_EQ(ClampOffset(-10, 200, 240), 0);
  EXPECT_EQ(ClampOffset(INT32_MIN, INT32_MAX, 0), 0);
  EXPECT_EQ(ClampOffset(INT32_MAX, INT32_MAX, 0), INT32_MAX);
  EXPECT_EQ(ClampOffset(INT32_MAX, 0, INT32_MAX), 0);
}

TEST(Geometry, HalfTruncatesTowardZero) {
  // An arithmetic right shift would give -181 here, and -1 for the last case.
  EXPECT_EQ(HalfTowardZero(-361), -180);
  EXPECT_EQ(HalfTowardZero(361), 180);
  EXPECT_EQ(HalfTowardZero(-1), 0);
}

}  // namespace
}  // namespace orvi
