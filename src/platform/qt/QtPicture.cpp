#include "platform/qt/QtPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <array>
#include <optional>
#include <utility>

#include "platform/FileAccess.h"
#include "viewer/StringOps.h"

namespace orvi {
namespace {

// Larger files are no picture anyone can view; refuse before reading them into memory.
constexpr size_t MaxPictureFileBytes = size_t{1} << 30;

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

[[noreturn]] void Fail(const std::string& FileName, const QString& Why) {
  throw Exception("Cannot decode " + FileName + ": " + Why.toStdString());
}

}  // namespace

QByteArray DecoderForEnding(const std::string& Ending) {
  for (const auto& Decoder : Decoders) {
    if (SameText(Ending, Decoder.first)) return Decoder.second;
  }
  return {};
}

void QtPicture::LoadFromFile(const std::string& FileName) {
  FImage = QImage();
  std::optional<std::string> Bytes = ReadWholeFile(FileName, MaxPictureFileBytes);
  if (!Bytes) Fail(FileName, "cannot read the file");
  QByteArray Data = QByteArray::fromRawData(Bytes->data(), static_cast<qsizetype>(Bytes->size()));
  QBuffer Buffer(&Data);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader;
  const std::optional<std::string> Ending = EndingOf(FileName);
  if (Ending) {
    const QByteArray Format = DecoderForEnding(*Ending);
    if (Format.isEmpty()) Fail(FileName, "unknown ending");
    Reader.setFormat(Format);
    Reader.setAutoDetectImageFormat(false);
  }
  Reader.setDevice(&Buffer);
  if (!Ending && !IsAcceptedFormat(Reader.format())) Fail(FileName, "unknown content");
  Reader.setAutoTransform(true);
  QImage Decoded;
  if (!Reader.read(&Decoded)) Fail(FileName, Reader.errorString());
  FImage = std::move(Decoded);
}

void QtPicture::PrepareBitmap() {
  const QImage::Format Format = FImage.format();
  if (FImage.isNull() || Format == QImage::Format_RGB32 ||
      Format == QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  FImage.convertTo(FImage.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
}

}  // namespace orvi
