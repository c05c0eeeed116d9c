/*
 * Opens picture files and connects the registry of decoders to WIC. The constructor registers a
 * maker for each WIC format; OpenFile then makes the byte source, and ReadHeader passes it to the
 * registry, which may call one of those makers. A maker takes only the file's name from the
 * source, since the WIC decoder opens the file itself. Identity, pixel memory and COM for worker
 * threads are served here too.
 */
#include "platform/win32/Win32PictureHost.h"

#include <windows.h>

#include <memory>

#include "base/StringOps.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/WicDecoder.h"
#include "platform/win32/WicFormats.h"
#include "platform/win32/Win32FileSource.h"

namespace orvi {
namespace {

// Each name here must be known to ContainerForFormat: the constructor dereferences its result
// unchecked, and an unknown name gives nullptr.
constexpr const char* WicFormats[] = {"jpeg", "png",  "bmp",  "ico", "tiff",
                                      "gif",  "webp", "heif", "avif"};

// High is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
// Low 5 give 4294967301.
uint64_t Combined(DWORD High, DWORD Low) { return (uint64_t{High} << 32) | Low; }

// The maker keeps a reference to Container, which must outlive the registry; the system's GUID
// constants do. The unchecked cast holds only for sources made by OpenFile.
TDecoderMaker WicDecoderOf(const GUID& Container) {
  return [&Container](IByteSource& Bytes, const TCancel*) -> std::unique_ptr<IPictureDecoder> {
    return std::make_unique<TWicDecoder>(static_cast<TWin32FileSource&>(Bytes).FileName(),
                                         Container);
  };
}

}  // namespace

TWin32PictureHost::TWin32PictureHost() {
  for (const char* Format : WicFormats) {
    FRegistry.Add(Format, WicDecoderOf(*ContainerForFormat(Format)));
  }
}

std::unique_ptr<IByteSource> TWin32PictureHost::OpenFile(const std::string& FileName,
                                                         const TCancel* Cancel) {
  // A name without an ending passes; only an ending the registry does not know is refused, before
  // the file is touched.
  const std::optional<std::string> Ending = EndingOf(FileName);
  if (Ending && TDecoderRegistry::FormatForEnding(*Ending).empty()) {
    throw Exception("unknown ending: " + FileName);
  }
  return std::make_unique<TWin32FileSource>(FileName, Cancel);
}

TOpenPicture TWin32PictureHost::ReadHeader(std::unique_ptr<IByteSource> Bytes,
                                           const std::string& FileName, const TCancel* Cancel,
                                           bool BeforeToolkit) {
  return FRegistry.Open(std::move(Bytes), FileName, Cancel, BeforeToolkit);
}

// Its size, its last write and its creation.
std::optional<TFileIdentity> TWin32PictureHost::IdentityOf(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (NamesDevice(FileName) ||
      !GetFileAttributesExW(FileApiName(FileName).c_str(), GetFileExInfoStandard, &Data)) {
    return std::nullopt;
  }
  return TFileIdentity{
      Combined(Data.nFileSizeHigh, Data.nFileSizeLow),
      Combined(Data.ftLastWriteTime.dwHighDateTime, Data.ftLastWriteTime.dwLowDateTime),
      Combined(Data.ftCreationTime.dwHighDateTime, Data.ftCreationTime.dwLowDateTime), 0, 0};
}

TPixelMemory TWin32PictureHost::PixelMemory(size_t Length, bool Blank) {
  return HeapPixels(Length, Blank);
}

// WIC's decoders and the shell's link object are made and used on the thread that starts COM.
// Without COM every decode there by WIC fails, and the picture is told as one that cannot be
// opened.
std::shared_ptr<void> TWin32PictureHost::EnterWorker() {
  try {
    // The shared_ptr<void> remembers how to destroy a TComScope, so letting go of the last copy
    // ends the scope.
    return std::make_shared<TComScope>();
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace orvi
