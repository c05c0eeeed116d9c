#include "platform/qt/OrientedRows.h"

#include <cstring>

namespace orvi {

TOrientedRows::TOrientedRows(QImage& Shown, int StoredWidth, int StoredHeight, int Orientation)
    : FBits(Shown.bits()),
      FStride(Shown.bytesPerLine()),
      FWidth(StoredWidth),
      FHeight(StoredHeight),
      FOrientation(Orientation) {}

// Where the stored pixel (X, Y) goes in the shown picture.
uchar* TOrientedRows::Target(int X, int Y) const {
  const int MirrorX = FWidth - 1 - X;
  const int MirrorY = FHeight - 1 - Y;
  int ShownX = X;
  int ShownY = Y;
  switch (FOrientation) {
    case 2:
      ShownX = MirrorX;
      break;
    case 3:
      ShownX = MirrorX;
      ShownY = MirrorY;
      break;
    case 4:
      ShownY = MirrorY;
      break;
    case 5:
      ShownX = Y;
      ShownY = X;
      break;
    case 6:
      ShownX = MirrorY;
      ShownY = X;
      break;
    case 7:
      ShownX = MirrorY;
      ShownY = MirrorX;
      break;
    case 8:
      ShownX = Y;
      ShownY = MirrorX;
      break;
    default:
      break;
  }
  return FBits + ShownY * FStride + static_cast<qsizetype>(ShownX) * 4;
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
