#pragma once

#include <QIODevice>
#include <QImageReader>
#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// The byte source as Qt's readers read it. A read fails once the decode is abandoned, which is
// how a reader that cannot be told to stop is made to stop soon.
class TSourceDevice : public QIODevice {
 public:
  explicit TSourceDevice(IByteSource& Bytes);
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(FBytes.Size()); }
  bool seek(qint64 Offset) override;
  bool Cancelled() const { return FCancelled; }

 protected:
  qint64 readData(char* Into, qint64 Count) override;
  qint64 writeData(const char* /*From*/, qint64 /*Count*/) override { return -1; }

 private:
  IByteSource& FBytes;
  bool FCancelled = false;
};

// The formats Orvi has no decoder of its own for, read by Qt's image readers: the reader chosen
// by the format name, or by the content among AcceptedFormats when the name is empty. It decodes
// the whole picture at once, into memory of ours, then turns it by its orientation.
class TQtReaderDecoder : public IPictureDecoder {
 public:
  // Reads the header; throws Exception for a picture the reader cannot describe.
  TQtReaderDecoder(IByteSource& Bytes, const QByteArray& Format);

  // The reader's format, also when it was found by the content.
  QByteArray Format() const;
  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }
  // An animated GIF's or WebP's frames, each whole as the reader draws it over the ones before.
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FDelay; }

 private:
  void ReadEarly();
  // Whether the reader writes straight into the picture's memory.
  bool Direct() const;
  [[noreturn]] void Fail();
  QImage ReadWhole();
  void TakeProfile(const QImage& Read);
  bool Read(QImage& Into);
  // Read's pixels into Target, in the picture's format and orientation.
  void Put(QImage& Read, TPixelBuffer& Target) const;
  void FindFrames();
  // The reader from the first frame again: the readers cannot go back themselves.
  void Restart();

  TSourceDevice FDevice;
  QImageReader FReader;
  QImage::Format FReadFormat = QImage::Format_Invalid;
  TPictureHeader FHeader;
  QImage FEarly;
  bool FDone = false;
  int32_t FDelay = 0;
};

}  // namespace orvi
