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

namespace {

// The viewer's own decoders (libjpeg-turbo, libpng, its TGA reader), which the small decoder
// program holds: it starts in a few milliseconds, so that a step of the wheel onto one of their
// pictures does not wait for the toolkit to load.
const TDecoderRegistry& OwnDecoders() {
  static const TDecoderRegistry Own;
  return Own;
}

// The small program for the formats of the viewer's own decoders, the full one for the others.
std::string ProgramFor(const std::string& Format) {
  return OwnDecoders().Decodes(Format) ? OwnDecoderProgram() : DecoderProgram();
}

// The format a name's Ending stands for; empty for none, or for no ending.
std::string FormatOf(const std::optional<std::string>& Ending) {
  return Ending ? TDecoderRegistry::FormatForEnding(*Ending) : std::string();
}

}  // namespace

void StartDecoderFor(const std::string& FileName) {
  const std::string Format = FormatOf(EndingOf(FileName));
  if (!Format.empty()) StartWaitingDecoder(ProgramFor(Format));
}

std::unique_ptr<IByteSource> TQtPictureHost::OpenFile(const std::string& FileName,
                                                      const TCancel* Cancel) {
  const std::optional<std::string> Ending = EndingOf(FileName);
  if (Ending && FormatOf(Ending).empty()) throw Exception("unknown ending: " + FileName);
  return std::make_unique<TFileSource>(FileName, Cancel);
}

TOpenPicture TQtPictureHost::ReadHeader(std::unique_ptr<IByteSource> Bytes,
                                        const std::string& FileName, const TCancel* Cancel,
                                        bool /*BeforeToolkit*/) {
  const std::optional<std::string> Ending = EndingOf(FileName);
  TOpenPicture Open;
  Open.Decoder = std::make_unique<TOutsideDecoder>(static_cast<TFileSource&>(*Bytes).Descriptor(),
                                                   Ending.value_or(""), TSize{}, Cancel,
                                                   ProgramFor(FormatOf(Ending)));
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
