#include "platform/qt/QtPicture.h"

#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/qt/ImageMemory.h"
#include "platform/qt/JpegDecoder.h"
#include "platform/qt/PngDecoder.h"
#include "platform/qt/ReadAhead.h"
#include "viewer/StringOps.h"

namespace orvi {
namespace {

// Pictures up to 16384 x 16384 at four bytes a pixel; larger ones fail instead of exhausting
// memory.
constexpr qint64 MaxImageBytes = qint64{1} << 30;
constexpr int MaxImageMegabytes = static_cast<int>(MaxImageBytes >> 20);

constexpr std::array<std::pair<const char*, const char*>, 16> Decoders = {{
    {"png", "png"},
    {"xpm", "xpm"},
    {"bmp", "bmp"},
    {"cur", "cur"},
    {"ico", "ico"},
    {"icns", "icns"},
    {"jpeg", "jpeg"},
    {"jpg", "jpeg"},
    {"jpe", "jpeg"},
    {"jfif", "jpeg"},
    {"tif", "tiff"},
    {"tiff", "tiff"},
    {"gif", "gif"},
    {"pbm", "pbm"},
    {"pgm", "pgm"},
    {"ppm", "ppm"},
}};

// The text after the last full stop of the file's own name, if it has one.
std::optional<std::string> EndingOf(const std::string& FileName) {
  const size_t NameStart = FileName.find_last_of('/');
  const std::string Name =
      NameStart == std::string::npos ? FileName : FileName.substr(NameStart + 1);
  const size_t Dot = Name.find_last_of('.');
  if (Dot == std::string::npos) return std::nullopt;
  return Name.substr(Dot + 1);
}

bool IsAcceptedFormat(const QByteArray& Format) {
  for (const auto& Decoder : Decoders) {
    if (Format == Decoder.second) return true;
  }
  return false;
}

// A plain descriptor rather than a QFile, so that no QObject is made while the toolkit starts.
struct TDescriptor {
  explicit TDescriptor(int Value) : Fd(Value) {}
  ~TDescriptor() { close(Fd); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  const int Fd;
};

// JPEG and PNG files are decoded by libjpeg and libpng into our memory; the kinds those paths
// leave (turned, CMYK, grey or palette PNGs, …) go on to Qt's reader.
bool DecodedByUs(const QByteArray& Format) { return Format == "jpeg" || Format == "png"; }

std::optional<QImage> DecodeOurselves(const QByteArray& Format, int Fd, qint64 MaxBytes) {
  if (Format == "jpeg") return DecodeJpeg(Fd, MaxBytes);
  if (Format == "png") return DecodePng(Fd, MaxBytes);
  return std::nullopt;
}

[[noreturn]] void Fail(const std::string& FileName, const QString& Why) {
  throw Exception("Cannot decode " + FileName + ": " + Why.toStdString());
}

// Decoding into memory of our own avoids the slow first touch of fresh pages; a size past the
// allocation limit is refused before anything is allocated.
QImage Preallocate(const QImageReader& Reader, qint64 MaxBytes) {
  const QSize Size = Reader.size();
  const QImage::Format Format = Reader.imageFormat();
  if (!Size.isValid() || Format == QImage::Format_Invalid) return {};
  const qint64 Bytes = static_cast<qint64>(Size.width()) * Size.height() * 4;
  if (Bytes > MaxBytes) throw Exception("picture too large");
  return AllocateImage(Size, Format);
}

}  // namespace

QByteArray DecoderForEnding(const std::string& Ending) {
  for (const auto& Decoder : Decoders) {
    if (SameText(Ending, Decoder.first)) return Decoder.second;
  }
  return {};
}

QImage DecodePicture(const std::string& FileName, qint64 MaxBytes) {
  QImageReader::setAllocationLimit(MaxImageMegabytes);
  const std::optional<std::string> Ending = EndingOf(FileName);
  const QByteArray Format = Ending ? DecoderForEnding(*Ending) : QByteArray();
  if (Ending && Format.isEmpty()) Fail(FileName, "unknown ending");
  const qint64 Limit = std::min(MaxBytes, MaxImageBytes);
  QFile File;
  File.open(OpenPictureFile(FileName), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  if (DecodedByUs(Format)) {
    if (std::optional<QImage> Decoded = DecodeOurselves(Format, File.handle(), Limit)) {
      return *Decoded;
    }
    if (!File.seek(0)) Fail(FileName, File.errorString());
  }
  QImageReader Reader;
  if (Ending) {
    Reader.setFormat(Format);
    Reader.setAutoDetectImageFormat(false);
  }
  Reader.setDevice(&File);
  if (!Ending && !IsAcceptedFormat(Reader.format())) Fail(FileName, "unknown content");
  Reader.setAutoTransform(true);
  QImage Decoded = Preallocate(Reader, Limit);
  if (!Reader.read(&Decoded)) Fail(FileName, Reader.errorString());
  return Decoded;
}

std::optional<QImage> DecodeWithoutPlugins(const std::string& FileName, qint64 MaxBytes) {
  const std::optional<std::string> Ending = EndingOf(FileName);
  const QByteArray Format = Ending ? DecoderForEnding(*Ending) : QByteArray();
  if (!DecodedByUs(Format)) return std::nullopt;
  const TDescriptor File(OpenPictureFile(FileName));
  return DecodeOurselves(Format, File.Fd, std::min(MaxBytes, MaxImageBytes));
}

QImage ScaledSmoothly(const QImage& Image, QSize Size) {
  return Image.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PrepareForPaint(QImage& Image) {
  const QImage::Format Format = Image.format();
  if (Image.isNull() || Format == QImage::Format_RGB32 ||
      Format == QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  Image.convertTo(Image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_RGB32);
}

void QtPicture::LoadFromFile(const std::string& FileName) {
  FImage = QImage();
  FFitted = QImage();
  if (FReadAhead) {
    if (std::optional<ReadAhead::TDecoded> Ready = FReadAhead->Take(FileName)) {
      FImage = std::move(Ready->Image);
      FFitted = std::move(Ready->Fitted);
      return;
    }
  }
  FImage = DecodePicture(FileName, MaxImageBytes);
}

void QtPicture::PrepareBitmap() { PrepareForPaint(FImage); }

const QImage& QtPicture::Fitted(QSize Size) {
  if (FFitted.size() != Size) FFitted = ScaledSmoothly(FImage, Size);
  return FFitted;
}

}  // namespace orvi
