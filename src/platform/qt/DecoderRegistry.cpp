/*
 * Turns a file name into an open picture in two steps: the ending, or the first bytes when there
 * is none, gives a format name, and that name picks the decoder. One table serves both as the list
 * of endings and as the list of formats Qt's reader may report. A null decoder means the picture
 * must wait for the toolkit, while failures are thrown.
 */
#include "platform/qt/DecoderRegistry.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/StringOps.h"
#include "platform/PictureBudget.h"
#include "platform/posix/FileSource.h"
#include "platform/qt/JpegDecoder.h"
#include "platform/qt/OutsideDecoder.h"
#include "platform/qt/PngDecoder.h"
#include "platform/qt/QtReaderDecoder.h"
#include "platform/qt/SvgDecoder.h"
#include "platform/qt/TgaDecoder.h"

namespace orvi {
namespace {

// Ending first, format name second. A name needs its own branch in DecoderFor or must be one Qt's
// reader reports. The count must match the rows: a larger one would leave null pointers at the end
// for the loops to compare.
constexpr std::array<std::pair<const char*, const char*>, 23> Decoders = {{
    {"png", "png"},   {"xpm", "xpm"},   {"bmp", "bmp"},  {"cur", "cur"},   {"ico", "ico"},
    {"icns", "icns"}, {"jpeg", "jpeg"}, {"jpg", "jpeg"}, {"jpe", "jpeg"},  {"jfif", "jpeg"},
    {"tif", "tiff"},  {"tiff", "tiff"}, {"gif", "gif"},  {"pbm", "pbm"},   {"pgm", "pgm"},
    {"ppm", "ppm"},   {"webp", "webp"}, {"tga", "tga"},  {"avif", "heif"}, {"heic", "heif"},
    {"heif", "heif"}, {"jxl", "jxl"},   {"svg", "svg"},
}};

// The text after the last full stop of the file's own name, if it has one.
std::optional<std::string> EndingOf(const std::string& FileName) {
  // The folder part is cut off first, so "/a.b/photo" has no ending. "photo." has an empty one,
  // which is not the same: it is refused as unknown instead of being looked up by content.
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

// Without an ending, our own decoders know their formats by the first bytes.
bool IsHeifBrand(std::string_view Brand) {
  for (const char* Known :
       {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"}) {
    if (Brand == Known) return true;
  }
  return false;
}

// An empty result is not a refusal: the file still goes to Qt's reader, without a format name.
QByteArray FormatByContent(IByteSource& Bytes) {
  std::array<char, 12> Start{};
  size_t Got = 0;
  // A read may return less than asked for, so reading goes on until 12 bytes are there or the file
  // ends.
  while (Got < Start.size()) {
    const size_t Count = Bytes.Read(Start.data() + Got, Start.size() - Got);
    if (Count == 0) break;
    Got += Count;
  }
  // The decoder reads the same source and must find it at the first byte.
  Bytes.Seek(0);
  if (Got >= 3 && std::memcmp(Start.data(), "\xFF\xD8\xFF", 3) == 0) return "jpeg";
  if (Got >= 8 && std::memcmp(Start.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return "png";
  if (Got >= 2 && std::memcmp(Start.data(), "\xFF\x0A", 2) == 0) return "jxl";
  if (Got == 12 && std::memcmp(Start.data(), "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0) return "jxl";
  // The first four bytes are the box's length and vary, so they are skipped. Other media files
  // also begin with an "ftyp" box, hence the look at the brand in bytes 8 to 11: "avif" there
  // gives heif.
  if (Got == 12 && std::memcmp(Start.data() + 4, "ftyp", 4) == 0 &&
      IsHeifBrand(std::string_view(Start.data() + 8, 4))) {
    return "heif";
  }
  return {};
}

std::unique_ptr<IPictureDecoder> QtReaderFor(IByteSource& Bytes, const QByteArray& Format,
                                             bool WithoutPlugins) {
  if (WithoutPlugins) return nullptr;
  auto Reader = std::make_unique<TQtReaderDecoder>(Bytes, Format);
  // What is checked is the format the reader reports, so a plugin for a format outside the table
  // is not let in.
  if (!IsAcceptedFormat(Reader->Format())) throw Exception("unknown content");
  return Reader;
}

std::unique_ptr<IPictureDecoder> DecoderFor(TFileSource& Bytes, const QByteArray& Format,
                                            bool WithoutPlugins, const TCancel* Cancel) {
  if (Format == "png") return std::make_unique<TPngDecoder>(Bytes);
  if (Format == "tga") return std::make_unique<TTgaDecoder>(Bytes);
  if (Format == "heif" || Format == "jxl") {
    return std::make_unique<TOutsideDecoder>(Bytes.Descriptor(), Format.toStdString(), Cancel);
  }
  // Drawing text needs the toolkit's fonts, so a drawing waits until the toolkit is up.
  if (Format == "svg") return WithoutPlugins ? nullptr : std::make_unique<TSvgDecoder>(Bytes);
  if (Format == "jpeg") {
    auto Jpeg = std::make_unique<TJpegDecoder>(Bytes);
    // A JPEG that is not Ours goes on to Qt's reader. The first decoder is destroyed before the
    // source is rewound, so that the two never share it.
    if (Jpeg->Ours()) return Jpeg;
    Jpeg.reset();
    Bytes.Seek(0);
  }
  return QtReaderFor(Bytes, Format, WithoutPlugins);
}

}  // namespace

QByteArray DecoderForEnding(const std::string& Ending) {
  for (const auto& Decoder : Decoders) {
    if (SameText(Ending, Decoder.first)) return Decoder.second;
  }
  return {};
}

TOpenPicture OpenPicture(const std::string& FileName, const TCancel* Cancel, bool WithoutPlugins) {
  const std::optional<std::string> Ending = EndingOf(FileName);
  QByteArray Format = Ending ? DecoderForEnding(*Ending) : QByteArray();
  // Thrown before the file is opened, so an unknown ending is reported even for a file that does
  // not exist.
  if (Ending && Format.isEmpty()) throw Exception("unknown ending: " + FileName);
  auto File = std::make_unique<TFileSource>(FileName, Cancel);
  if (!Ending) Format = FormatByContent(*File);
  TOpenPicture Open;
  Open.Decoder = DecoderFor(*File, Format, WithoutPlugins, Cancel);
  // Moving the pointer leaves the source object where it is, so the decoder built on it a line
  // earlier still has the right one.
  Open.Bytes = std::move(File);
  return Open;
}

void CheckMemory(const TPictureHeader& Header, qint64 MaxBytes) {
  const QSize Shown = Header.Shown();
  CheckPictureMemory(Shown.width(), Shown.height(), Header.WorkBytes, MaxBytes);
}

}  // namespace orvi
