/*
 * Works out a picture's place in a window, in 64 bits where 32-bit sides could overflow.
 */
#include "viewer/ViewGeometry.h"

#include <algorithm>

namespace orvi {
namespace {

int32_t ScaledSide(int64_t Side, int64_t Numerator, int64_t Denominator) {
  if (Denominator == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(Side * Numerator) /
                              static_cast<double>(Denominator));
}

}  // namespace

TSize FitSize(int32_t PictureWidth, int32_t PictureHeight, int32_t BoxWidth, int32_t BoxHeight) {
  // The width limits when bw / pw <= bh / ph, compared exactly as pw * bh >= ph * bw.
  const int64_t WidthScaled = static_cast<int64_t>(PictureWidth) * BoxHeight;
  const int64_t HeightScaled = static_cast<int64_t>(PictureHeight) * BoxWidth;
  // 400 x 200 in 100 x 100 compares 40000 with 20000: the width fills the box and the height
  // becomes 50.
  if (WidthScaled >= HeightScaled && PictureWidth != 0) {
    return {BoxWidth, ScaledSide(PictureHeight, BoxWidth, PictureWidth)};
  }
  return {ScaledSide(PictureWidth, BoxHeight, PictureHeight), BoxHeight};
}

int32_t ClampOffset(int32_t Offset, int32_t PictureSide, int32_t WindowSide) {
  const int64_t Limit = static_cast<int64_t>(PictureSide) - WindowSide;
  // The outer max wins when the picture is smaller: 300 in 500 gives Limit -200, hence offset 0.
  return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(Offset, Limit)));
}

int32_t HalfTowardZero(int64_t Difference) {
  // -3 gives -1, not -2.
  return static_cast<int32_t>(static_cast<double>(Difference) / 2.0);
}

}  // namespace orvi
