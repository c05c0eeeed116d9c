#include "platform/qt/QtReaderDecoder.h"

#include <QColorSpace>
#include <QImageIOHandler>
#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>

#include "pictures/ColourProfile.h"
#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

// Qt's own bound on a reader's image, in megabytes, as large as our largest picture: it catches
// what our own check cannot see, in a reader that does not tell the size before it reads.
// Process-wide: set once, never from two threads at once.
constexpr int ReaderLimitMegabytes = 1024;

void LimitReaders() {
  static std::once_flag Once;
  std::call_once(Once, [] { QImageReader::setAllocationLimit(ReaderLimitMegabytes); });
}

int OrientationOf(QImageIOHandler::Transformations Turn) {
  switch (Turn) {
    case QImageIOHandler::TransformationMirror:
      return 2;
    case QImageIOHandler::TransformationRotate180:
      return 3;
    case QImageIOHandler::TransformationFlip:
      return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
      return 5;
    case QImageIOHandler::TransformationRotate90:
      return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
      return 7;
    case QImageIOHandler::TransformationRotate270:
      return 8;
    default:
      return 1;
  }
}

bool IsPaintFormat(QImage::Format Format) {
  return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32 ||
         Format == QImage::Format_ARGB32_Premultiplied;
}

QImage::Format PaintFormatFor(QImage::Format Format) {
  if (IsPaintFormat(Format)) return Format;
  return QImage(1, 1, Format).hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

TPixelFormat PixelFormatOf(QImage::Format Paint) {
  if (Paint == QImage::Format_ARGB32) return TPixelFormat::Argb32;
  if (Paint == QImage::Format_ARGB32_Premultiplied) return TPixelFormat::Argb32Premultiplied;
  return TPixelFormat::Rgb32;
}

// The colours of a picture as the reader gives it, before it becomes paint pixels.
TPixelColours ColoursOf(const QImage& Image) {
  switch (Image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
      return TPixelColours::Grey;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
      // Only the colour table is looked at.
      return Image.isGrayscale() ? TPixelColours::Grey : TPixelColours::Rgb;
    default:
      return TPixelColours::Rgb;
  }
}

qint64 BytesOf(TSize Size, QImage::Format Format) {
  // Saturated: a header may claim sides whose product times the bytes a pixel does not fit.
  const qint64 Pixels = qint64{Size.Width} * Size.Height;
  const qint64 Depth = std::max(1, QImage(1, 1, Format).depth());
  return Pixels > std::numeric_limits<qint64>::max() / Depth ? std::numeric_limits<qint64>::max()
                                                             : Pixels * Depth / 8;
}

}  // namespace

TSourceDevice::TSourceDevice(IByteSource& Bytes) : FBytes(Bytes) { open(QIODevice::ReadOnly); }

bool TSourceDevice::seek(qint64 Offset) {
  if (Offset < 0 || !QIODevice::seek(Offset)) return false;
  try {
    FBytes.Seek(static_cast<uint64_t>(Offset));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

qint64 TSourceDevice::readData(char* Into, qint64 Count) {
  try {
    return static_cast<qint64>(FBytes.Read(Into, static_cast<size_t>(Count)));
  } catch (const TCancelled&) {
    FCancelled = true;
  } catch (const std::exception&) {
  }
  return -1;
}

TQtReaderDecoder::TQtReaderDecoder(IByteSource& Bytes, const QByteArray& Format) : FDevice(Bytes) {
  LimitReaders();
  if (!Format.isEmpty()) {
    FReader.setFormat(Format);
    FReader.setAutoDetectImageFormat(false);
  }
  FReader.setDevice(&FDevice);
  FReader.setAutoTransform(false);
  QSize Size = FReader.size();
  FReadFormat = FReader.imageFormat();
  if (!Size.isValid() || FReadFormat == QImage::Format_Invalid) {
    ReadEarly();
    Size = FEarly.size();
  }
  if (Size.isEmpty()) {
    if (FDevice.Cancelled()) throw TCancelled();
    throw Exception("cannot read the picture's header: " + FReader.errorString().toStdString());
  }
  FHeader.Stored = {Size.width(), Size.height()};
  FHeader.Orientation = OrientationOf(FReader.transformation());
  FHeader.Format = PixelFormatOf(PaintFormatFor(FReadFormat));
  // The reader may leave pixels of a damaged picture unwritten.
  FHeader.Blank = Direct();
  if (!Direct()) FHeader.WorkBytes = BytesOf(FHeader.Stored, FReadFormat);
  // A picture in another format is converted beside what the reader gave, then copied into place.
  if (!IsPaintFormat(FReadFormat))
    FHeader.WorkBytes += BytesOf(FHeader.Stored, QImage::Format_RGB32);
  FindFrames();
}

// The reader counts a GIF's frames by looking through the whole file once, bounded by its size.
void TQtReaderDecoder::FindFrames() {
  if (!FReader.supportsAnimation() || FReader.imageCount() <= 1) return;
  FHeader.Animated = true;
  FHeader.Repeats = std::max(FReader.loopCount(), PlaysForever);
  // The frames after the first are read whole beside the picture's memory, then copied into it.
  FHeader.WorkBytes =
      std::max<int64_t>(FHeader.WorkBytes, BytesOf(FHeader.Stored, QImage::Format_ARGB32));
}

bool TQtReaderDecoder::Read(QImage& Into) {
  if (!FReader.read(&Into)) return false;
  FDelay = FReader.nextImageDelay();
  return true;
}

void TQtReaderDecoder::Restart() {
  FReader.setDevice(nullptr);
  if (!FDevice.seek(0)) Fail();
  FReader.setDevice(&FDevice);
}

bool TQtReaderDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  if (Cancel.Raised()) throw TCancelled();
  if (FromStart) Restart();
  QImage Frame;
  // Past the last frame, or a frame that cannot be read: the frames end there.
  if (!Read(Frame)) {
    if (FDevice.Cancelled()) throw TCancelled();
    return false;
  }
  Put(Frame, Target);
  return true;
}

// Some readers (GIF, ICNS) tell nothing before they read: the picture is read with the header,
// bounded by the reader's allocation limit alone.
void TQtReaderDecoder::ReadEarly() {
  if (!Read(FEarly)) Fail();
  FReadFormat = FEarly.format();
}

bool TQtReaderDecoder::Direct() const {
  return FEarly.isNull() && FHeader.Orientation == 1 && IsPaintFormat(FReadFormat);
}

void TQtReaderDecoder::Fail() {
  if (FDevice.Cancelled()) throw TCancelled();
  throw Exception("cannot decode the picture: " + FReader.errorString().toStdString());
}

QByteArray TQtReaderDecoder::Format() const { return FReader.format(); }

// The picture as the reader gives it, in its own format, in the toolkit's memory.
QImage TQtReaderDecoder::ReadWhole() {
  if (!FEarly.isNull()) return std::move(FEarly);
  // Cleared first: the reader may leave pixels of a damaged picture unwritten, and memory as it
  // comes may hold another picture's.
  QImage Whole(FHeader.Stored.Width, FHeader.Stored.Height, FReadFormat);
  Whole.fill(0);
  if (!Read(Whole)) Fail();
  return Whole;
}

// Qt's readers tell the embedded profile only with the pixels; it is converted with the rest.
void TQtReaderDecoder::TakeProfile(const QImage& Read) {
  const QColorSpace Space = Read.colorSpace();
  if (!Space.isValid()) return;
  const QByteArray Profile = Space.iccProfile();
  FHeader.IccProfile = ProfileFor(Profile.toStdString(), ColoursOf(Read));
}

int32_t TQtReaderDecoder::DecodeRows(TPixelBuffer& Target, int32_t /*Row*/, const TCancel& Cancel) {
  const QSize Stored(FHeader.Stored.Width, FHeader.Stored.Height);
  if (FDone) return Stored.height();
  if (Cancel.Raised()) throw TCancelled();
  // Straight into the picture's memory when the reader writes the format it is painted in.
  const bool Straight = Direct();
  QImage Whole = Straight ? QImage(Target.Bits(), Target.Width(), Target.Height(),
                                   static_cast<qsizetype>(Target.Stride()), FReadFormat)
                          : ReadWhole();
  if (Straight && !Read(Whole)) Fail();
  TakeProfile(Whole);
  if (Whole.constBits() != Target.Bits()) Put(Whole, Target);
  FDone = true;
  return Stored.height();
}

void TQtReaderDecoder::Put(QImage& Read, TPixelBuffer& Target) const {
  const QSize Stored(FHeader.Stored.Width, FHeader.Stored.Height);
  if (Read.size() != Stored) throw Exception("the picture is not the size its header gives");
  const QImage::Format Paint = PaintFormatFor(FReadFormat);
  if (Read.format() != Paint) Read.convertTo(Paint);
  TOrientedRows(Target, FHeader.Stored, FHeader.Orientation)
      .Put(0, Stored.height(), Read.constBits(), Read.bytesPerLine());
}

}  // namespace orvi
