#include "platform/win32/OrientedRows.h"

#include <cstring>

namespace orvi {

TOrientedRows::TOrientedRows(TBgraImage& Shown, TSize Stored, int Orientation)
    : FShown(Shown), FStored(Stored), FOrientation(Orientation) {}

// Where the stored pixel (X, Y) lands in the shown picture.
uint8_t* TOrientedRows::Target(int64_t X, int64_t Y) const {
  const int64_t W = FStored.Width;
  const int64_t H = FStored.Height;
  int64_t ShownX = X, ShownY = Y;
  switch (FOrientation) {
    case 2:
      ShownX = W - 1 - X;
      break;
    case 3:
      ShownX = W - 1 - X;
      ShownY = H - 1 - Y;
      break;
    case 4:
      ShownY = H - 1 - Y;
      break;
    case 5:
      ShownX = Y;
      ShownY = X;
      break;
    case 6:
      ShownX = H - 1 - Y;
      ShownY = X;
      break;
    case 7:
      ShownX = H - 1 - Y;
      ShownY = W - 1 - X;
      break;
    case 8:
      ShownX = Y;
      ShownY = W - 1 - X;
      break;
    default:
      break;
  }
  return FShown.Bits.data() + ShownY * FShown.Stride() + ShownX * 4;
}

void TOrientedRows::Put(int32_t FirstRow, int32_t Count, const uint8_t* Rows) {
  const int64_t Stride = int64_t{FStored.Width} * 4;
  for (int32_t Row = 0; Row < Count; ++Row) {
    const uint8_t* Pixel = Rows + Row * Stride;
    for (int32_t X = 0; X < FStored.Width; ++X, Pixel += 4) {
      std::memcpy(Target(X, int64_t{FirstRow} + Row), Pixel, 4);
    }
  }
}

}  // namespace orvi
