/*
 * Scatters batches of stored rows into the shown pixels, asking ShownPosition for each pixel's
 * place, or just for each row's start when the picture is upright. Nothing is remembered between
 * batches, so their order does not matter.
 */
#include "pictures/OrientedRows.h"

#include <cstring>

#include "pictures/Orientation.h"

namespace orvi {

// Only the pixel pointer and stride are kept, so the memory behind Shown must outlive this object.
TOrientedRows::TOrientedRows(const TPixelBuffer& Shown, TSize Stored, int Orientation)
    : FBits(Shown.Bits()), FStride(Shown.Stride()), FStored(Stored), FOrientation(Orientation) {}

uint8_t* TOrientedRows::Target(int64_t X, int64_t Y) const {
  const TShownPosition Shown = ShownPosition(X, Y, FStored.Width, FStored.Height, FOrientation);
  return FBits + Shown.Y * FStride + Shown.X * 4;
}

void TOrientedRows::Put(int32_t FirstRow, int32_t Count, const uint8_t* Rows, int64_t Stride) {
  if (FOrientation == 1) {
    for (int32_t Y = 0; Y < Count; ++Y) {
      std::memcpy(Target(0, int64_t{FirstRow} + Y), Rows + Y * Stride,
                  static_cast<size_t>(FStored.Width) * 4);
    }
    return;
  }
  // Values 2 to 4 keep a stored row within one shown row, so walking along it stays in
  // neighbouring memory.
  if (FOrientation < 5) {
    for (int32_t Y = 0; Y < Count; ++Y) {
      const uint8_t* From = Rows + Y * Stride;
      for (int32_t X = 0; X < FStored.Width; ++X) {
        std::memcpy(Target(X, int64_t{FirstRow} + Y), From + int64_t{X} * 4, 4);
      }
    }
    return;
  }
  // Turned: a column of the batch is a short run of one shown row, so walk columns outside.
  for (int32_t X = 0; X < FStored.Width; ++X) {
    for (int32_t Y = 0; Y < Count; ++Y) {
      std::memcpy(Target(X, int64_t{FirstRow} + Y), Rows + Y * Stride + int64_t{X} * 4, 4);
    }
  }
}

}  // namespace orvi
