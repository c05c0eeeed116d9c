#pragma once

#include <cstdint>

#include "platform/win32/BgraImage.h"

namespace orvi {

// Writes rows of a picture as stored into the picture as shown, turned and mirrored by its EXIF
// orientation (1 to 8) on the way, so that no second full copy is ever made.
class TOrientedRows {
 public:
  TOrientedRows(TBgraImage& Shown, TSize Stored, int Orientation);
  // Count packed stored rows from FirstRow.
  void Put(int32_t FirstRow, int32_t Count, const uint8_t* Rows);

 private:
  uint8_t* Target(int64_t X, int64_t Y) const;

  TBgraImage& FShown;
  const TSize FStored;
  const int FOrientation;
};

}  // namespace orvi
