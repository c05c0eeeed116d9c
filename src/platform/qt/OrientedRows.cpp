/*
 * Copies batches of stored 32-bit pixels straight to their places in the shown image: Put walks a
 * batch and Target turns each stored position into an address.
 */
#include "platform/qt/OrientedRows.h"

#include <cstring>

#include "platform/Orientation.h"

namespace orvi {

// Shown's bits are fetched once here, so the image must outlive this object and keep the same
// buffer.
TOrientedRows::TOrientedRows(QImage& Shown, int StoredWidth, int StoredHeight, int Orientation)
    : FBits(Shown.bits()),
      FStride(Shown.bytesPerLine()),
      FWidth(StoredWidth),
      FHeight(StoredHeight),
      FOrientation(Orientation) {}

uchar* TOrientedRows::Target(int X, int Y) const {
  // With a stride of 400, shown position X 3, Y 2 lies 812 bytes in.
  const TShownPosition Shown = ShownPosition(X, Y, FWidth, FHeight, FOrientation);
  return FBits + Shown.Y * FStride + Shown.X * 4;
}

void TOrientedRows::Put(int FirstRow, int Count, const uchar* Rows, qsizetype Stride) {
  if (FOrientation < 5) {
    for (int Y = 0; Y < Count; ++Y) {
      const uchar* From = Rows + Y * Stride;
      for (int X = 0; X < FWidth; ++X) {
        std::memcpy(Target(X, FirstRow + Y), From + qsizetype{X} * 4, 4);
      }
    }
    return;
  }
  // Turned: a column of the batch is a short run of one shown row, so walk columns outside.
  for (int X = 0; X < FWidth; ++X) {
    for (int Y = 0; Y < Count; ++Y) {
      std::memcpy(Target(X, FirstRow + Y), Rows + Y * Stride + qsizetype{X} * 4, 4);
    }
  }
}

}  // namespace orvi
