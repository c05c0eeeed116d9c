#pragma once

#include "base/Types.h"

namespace orvi {

// The largest size of the picture's proportions that fits the box, the dependent side truncated.
TSize FitSize(int32_t PictureWidth, int32_t PictureHeight, int32_t BoxWidth, int32_t BoxHeight);

// Brings an offset inside 0 .. max(0, PictureSide - WindowSide).
int32_t ClampOffset(int32_t Offset, int32_t PictureSide, int32_t WindowSide);

// Half of a difference, truncated toward zero.
int32_t HalfTowardZero(int64_t Difference);

}  // namespace orvi
