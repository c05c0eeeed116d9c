#include "platform/qt/QtPictureHost.h"

#include <sys/stat.h>

#include <memory>

#include "pictures/Decode.h"
#include "platform/posix/FileSource.h"
#include "platform/posix/OutsideDecoder.h"
#include "platform/posix/PixelMemory.h"
#include "platform/qt/QtReaderDecoder.h"
#include "platform/qt/SvgDecoder.h"

namespace orvi {
namespace {

// The formats Qt's readers decode, among those the viewer shows, and JPEGs the viewer's own
// decoder leaves to them.
constexpr const char* QtReaderFormats[] = {"jpeg", "xpm", "bmp", "cur", "ico", "icns",
                                           "tiff", "gif", "pbm", "pgm", "ppm", "webp"};

TDecoderMaker QtReaderOf(const QByteArray& Format) {
  return [Format](IByteSource& Bytes, const TCancel*) -> std::unique_ptr<IPictureDecoder> {
    auto Reader = std::make_unique<TQtReaderDecoder>(Bytes, Format);
    // A reader that found the format by the content may have found one the viewer does not show.
    if (!TDecoderRegistry::Accepts(Reader->Format().toStdString())) {
      throw Exception("unknown content");
    }
    return Reader;
  };
}

std::unique_ptr<IPictureDecoder> OutsideDecoderOf(IByteSource& Bytes, const TCancel* Cancel,
                                                  const std::string& Format) {
  return std::make_unique<TOutsideDecoder>(static_cast<TFileSource&>(Bytes).Descriptor(), Format,
                                           Cancel);
}

}  // namespace

TQtPictureHost::TQtPictureHost() {
  for (const char* Format : QtReaderFormats) FRegistry.Add(Format, QtReaderOf(Format), true);
  FRegistry.Add("", QtReaderOf({}), true);
  for (const char* Format : {"heif", "jxl"}) {
    FRegistry.Add(Format, [Format](IByteSource& Bytes, const TCancel* Cancel) {
      return OutsideDecoderOf(Bytes, Cancel, Format);
    });
  }
  // Drawing text needs the toolkit's fonts.
  FRegistry.Add(
      "svg",
      [](IByteSource& Bytes, const TCancel*) { return std::make_unique<TSvgDecoder>(Bytes); },
      true);
}

TOpenPicture TQtPictureHost::OpenPicture(const std::string& FileName, const TCancel* Cancel,
                                         bool BeforeToolkit) {
  return FRegistry.Open(std::make_unique<TFileSource>(FileName, Cancel), FileName, Cancel,
                        BeforeToolkit);
}

std::optional<TFileIdentity> TQtPictureHost::IdentityOf(const std::string& FileName) {
  struct stat Status {};
  if (stat(FileName.c_str(), &Status) != 0) return std::nullopt;
  return TFileIdentity{static_cast<uint64_t>(Status.st_dev), static_cast<uint64_t>(Status.st_ino),
                       static_cast<uint64_t>(Status.st_size),
                       static_cast<uint64_t>(Status.st_mtim.tv_sec),
                       static_cast<uint64_t>(Status.st_mtim.tv_nsec)};
}

TPixelMemory TQtPictureHost::PixelMemory(size_t Length, bool Blank) {
  return MappedPixels(Length, Blank);
}

TPixelBuffer DecodePicture(const std::string& FileName, int64_t MaxBytes, const TCancel& Cancel) {
  TQtPictureHost Host;
  const TOpenPicture Open = Host.OpenPicture(FileName, &Cancel, false);
  return DecodeWhole(*Open.Decoder, MaxBytes, Cancel, MappedPixels);
}

}  // namespace orvi
