#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>

#include "platform/ByteSource.h"

namespace orvi {

// What a picture's header tells before any pixel is decoded.
struct TPictureHeader {
  // The picture as stored in the file, before its orientation is applied.
  QSize Stored;
  // EXIF orientation, 1 (upright) to 8.
  int Orientation = 1;
  // The memory the decoder needs beside the shown picture's pixels for the whole decode.
  qint64 WorkBytes = 0;
  // The embedded ICC colour profile, empty for none (the pixels are then taken as sRGB).
  QByteArray IccProfile;
  // Whether the pixels carry an alpha channel.
  bool Alpha = false;
  // The picture as shown: Stored, turned by Orientation.
  QSize Shown() const { return Orientation >= 5 ? Stored.transposed() : Stored; }
  // The 32-bit format, alpha not premultiplied, of a decoder writing its pixels straight.
  QImage::Format StraightFormat() const {
    return Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  }
};

// One picture's decode, the same steps for every format: the header first, then the rows of the
// stored picture in order, into paint memory that no toolkit owns, looking at the cancel flag
// between batches of rows (or scans). Every step throws Exception for data it cannot decode and
// TCancelled once the decode is abandoned.
class IPictureDecoder {
 public:
  virtual ~IPictureDecoder() = default;
  virtual const TPictureHeader& Header() const = 0;
  // Makes the memory of the shown picture: in the paint format, blank where nothing is written.
  virtual QImage Allocate() = 0;
  // Decodes the stored rows up to Row (exclusive) into Target, made by Allocate; returns the
  // number of stored rows decoded so far. A decoder that cannot stop part-way decodes them all.
  virtual int32_t DecodeRows(QImage& Target, int32_t Row, const TCancel& Cancel) = 0;
  // Whether the rows decoded so far form the top of the shown picture, so they may be shown
  // before the rest is done.
  virtual bool RowsInOrder() const { return Header().Orientation == 1; }
};

}  // namespace orvi
