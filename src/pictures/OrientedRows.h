#pragma once

#include <cstdint>

#include "pictures/PixelBuffer.h"

namespace orvi {

// Writes rows of a picture as stored into the picture as shown, turned and mirrored by its EXIF
// orientation (1 to 8) on the way, so that no second full copy is ever made. Four bytes a pixel.
class TOrientedRows {
 public:
  TOrientedRows(const TPixelBuffer& Shown, TSize Stored, int Orientation);
  // Count stored rows from FirstRow, Stride bytes apart from Rows.
  void Put(int32_t FirstRow, int32_t Count, const uint8_t* Rows, int64_t Stride);

 private:
  uint8_t* Target(int64_t X, int64_t Y) const;

  uint8_t* const FBits;
  const int64_t FStride;
  const TSize FStored;
  const int FOrientation;
};

}  // namespace orvi
