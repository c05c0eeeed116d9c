#include "platform/qt/QtPictureHost.h"

#include <sys/stat.h>

#include <memory>

#include "base/StringOps.h"
#include "pictures/Decode.h"
#include "pictures/DecoderRegistry.h"
#include "platform/posix/FileSource.h"
#include "platform/posix/OutsideDecoder.h"
#include "platform/posix/PixelMemory.h"

namespace orvi {

TOpenPicture TQtPictureHost::OpenPicture(const std::string& FileName, const TCancel* Cancel,
                                         bool /*BeforeToolkit*/) {
  auto Bytes = std::make_unique<TFileSource>(FileName, Cancel);
  const std::optional<std::string> Ending = EndingOf(FileName);
  if (Ending && TDecoderRegistry::FormatForEnding(*Ending).empty()) {
    throw Exception("unknown ending: " + FileName);
  }
  TOpenPicture Open;
  Open.Decoder =
      std::make_unique<TOutsideDecoder>(Bytes->Descriptor(), Ending.value_or(""), TSize{}, Cancel);
  Open.Bytes = std::move(Bytes);
  return Open;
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
