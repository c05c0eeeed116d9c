#include "platform/win32/WicFormats.h"

#include <wincodec.h>

#include <array>
#include <utility>

namespace orvi {
namespace {

// The formats Windows brings a decoder for. JPEG and PNG are the viewer's own; WIC reads only the
// JPEGs that decoder leaves. AVIF comes in the HEIF container, decoded by the AV1 extension where
// it is installed.
const std::array<std::pair<const char*, const GUID*>, 9> Containers = {{
    {"bmp", &GUID_ContainerFormatBmp},
    {"ico", &GUID_ContainerFormatIco},
    {"tiff", &GUID_ContainerFormatTiff},
    {"gif", &GUID_ContainerFormatGif},
    {"webp", &GUID_ContainerFormatWebp},
    {"heif", &GUID_ContainerFormatHeif},
    {"avif", &GUID_ContainerFormatHeif},
    {"jpeg", &GUID_ContainerFormatJpeg},
    {"png", &GUID_ContainerFormatPng},
}};

}  // namespace

const GUID* ContainerForFormat(const std::string& Format) {
  for (const auto& [Name, Container] : Containers) {
    if (Format == Name) return Container;
  }
  return nullptr;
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
