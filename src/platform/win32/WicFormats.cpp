#include "platform/win32/WicFormats.h"

#include <wincodec.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "base/StringOps.h"
#include "base/Types.h"
#include "platform/win32/FileApiName.h"

namespace orvi {
namespace {

// The Linux build's endings, each with the container of the WIC decoder that reads it. XPM,
// ICNS, the portable any-maps, TGA, cursors, JPEG XL and SVG have no decoder in Windows itself;
// AVIF comes in the HEIF container, decoded by the AV1 extension where it is installed.
const std::array<std::pair<const char*, const GUID*>, 14> Decoders = {{
    {"png", &GUID_ContainerFormatPng},
    {"bmp", &GUID_ContainerFormatBmp},
    {"ico", &GUID_ContainerFormatIco},
    {"jpeg", &GUID_ContainerFormatJpeg},
    {"jpg", &GUID_ContainerFormatJpeg},
    {"jpe", &GUID_ContainerFormatJpeg},
    {"jfif", &GUID_ContainerFormatJpeg},
    {"tif", &GUID_ContainerFormatTiff},
    {"tiff", &GUID_ContainerFormatTiff},
    {"gif", &GUID_ContainerFormatGif},
    {"webp", &GUID_ContainerFormatWebp},
    {"avif", &GUID_ContainerFormatHeif},
    {"heic", &GUID_ContainerFormatHeif},
    {"heif", &GUID_ContainerFormatHeif},
}};

// The text after the last full stop of the file's own name, if it has one.
std::optional<std::string> EndingOf(const std::string& FileName) {
  const size_t NameStart = FileName.find_last_of("\\/:");
  const std::string Name =
      NameStart == std::string::npos ? FileName : FileName.substr(NameStart + 1);
  const size_t Dot = Name.find_last_of('.');
  if (Dot == std::string::npos) return std::nullopt;
  return Name.substr(Dot + 1);
}

bool IsHeifBrand(const char* Brand) {
  for (const char* Known :
       {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"}) {
    if (std::memcmp(Brand, Known, 4) == 0) return true;
  }
  return false;
}

std::array<char, 12> FirstBytes(const std::string& FileName, size_t& Got) {
  std::array<char, 12> Start{};
  Got = 0;
  const HANDLE File = CreateFileW(FileApiName(FileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) throw Exception("cannot open " + FileName);
  DWORD Read = 0;
  while (
      Got < Start.size() &&
      ReadFile(File, Start.data() + Got, static_cast<DWORD>(Start.size() - Got), &Read, nullptr) &&
      Read > 0) {
    Got += Read;
  }
  CloseHandle(File);
  return Start;
}

const GUID& ContainerByContent(const std::string& FileName) {
  size_t Got = 0;
  const std::array<char, 12> Start = FirstBytes(FileName, Got);
  if (Got >= 3 && std::memcmp(Start.data(), "\xFF\xD8\xFF", 3) == 0) {
    return GUID_ContainerFormatJpeg;
  }
  if (Got >= 8 && std::memcmp(Start.data(), "\x89PNG\r\n\x1A\n", 8) == 0) {
    return GUID_ContainerFormatPng;
  }
  if (Got == 12 && std::memcmp(Start.data() + 4, "ftyp", 4) == 0 && IsHeifBrand(&Start[8])) {
    return GUID_ContainerFormatHeif;
  }
  throw Exception("unknown content");
}

}  // namespace

const GUID* ContainerForEnding(const std::string& Ending) {
  for (const auto& Decoder : Decoders) {
    if (SameText(Ending, Decoder.first)) return Decoder.second;
  }
  return nullptr;
}

const GUID& ContainerFor(const std::string& FileName) {
  const std::optional<std::string> Ending = EndingOf(FileName);
  if (!Ending) return ContainerByContent(FileName);
  const GUID* Container = ContainerForEnding(*Ending);
  if (!Container) throw Exception("unknown ending: " + FileName);
  return *Container;
}

const wchar_t* OrientationQuery(const GUID& Container) {
  if (Container == GUID_ContainerFormatJpeg) return L"/app1/ifd/{ushort=274}";
  if (Container == GUID_ContainerFormatTiff) return L"/ifd/{ushort=274}";
  // The HEIF and WebP decoders give their EXIF through the photo metadata policy alone.
  if (Container == GUID_ContainerFormatHeif || Container == GUID_ContainerFormatWebp) {
    return L"System.Photo.Orientation";
  }
  return nullptr;
}

}  // namespace orvi
