/*
 * Copies each stored pixel to its place in the shown image, which must already have its final size
 * and outlive the writer.
 */
#include "platform/win32/OrientedRows.h"

#include <cstring>

#include "platform/Orientation.h"

namespace orvi {

TOrientedRows::TOrientedRows(TBgraImage& Shown, TSize Stored, int Orientation)
    : FShown(Shown), FStored(Stored), FOrientation(Orientation) {}

uint8_t* TOrientedRows::Target(int64_t X, int64_t Y) const {
  const TShownPosition Shown = ShownPosition(X, Y, FStored.Width, FStored.Height, FOrientation);
  return FShown.Bits.data() + Shown.Y * FShown.Stride() + Shown.X * 4;
}

void TOrientedRows::Put(int32_t FirstRow, int32_t Count, const uint8_t* Rows) {
  const int64_t Stride = int64_t{FStored.Width} * 4;
  for (int32_t Row = 0; Row < Count; ++Row) {
    // Rows holds only this band: with FirstRow 64, its row 2 is stored row 66.
    const uint8_t* Pixel = Rows + Row * Stride;
    for (int32_t X = 0; X < FStored.Width; ++X, Pixel += 4) {
      std::memcpy(Target(X, int64_t{FirstRow} + Row), Pixel, 4);
    }
  }
}

}  // namespace orvi
