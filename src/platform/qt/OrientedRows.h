#pragma once

#include <QImage>
#include <cstdint>

namespace orvi {

// Writes rows of a picture as stored into the picture as shown, turned and mirrored by its EXIF
// orientation (1 to 8) on the way, so that no second full copy is ever made. Four bytes a pixel.
class TOrientedRows {
 public:
  TOrientedRows(QImage& Shown, int StoredWidth, int StoredHeight, int Orientation);
  // Count stored rows from FirstRow, Stride bytes apart from Rows.
  void Put(int FirstRow, int Count, const uchar* Rows, qsizetype Stride);

 private:
  uchar* Target(int X, int Y) const;

  uchar* const FBits;
  const qsizetype FStride;
  const int FWidth;
  const int FHeight;
  const int FOrientation;
};

}  // namespace orvi
