// The first byte picks one of the accepted endings, the rest is the file: every input opens or
// fails cleanly through the picture loader and the decoders behind it.
#include <unistd.h>

#include <QGuiApplication>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pictures/Budget.h"
#include "platform/posix/OutsideDecoder.h"
#include "platform/qt/QtPictureHost.h"

namespace {

// New endings go at the end, so that the seeds' first bytes keep naming the same ones.
constexpr std::array<const char*, 25> Endings = {
    "png", "xpm", "bmp", "cur", "ico", "icns", "jpeg", "jpg",  "jpe",  "jfif", "tif", "tiff", "gif",
    "pbm", "pgm", "ppm", "PNG", "",    "webp", "tga",  "avif", "heic", "heif", "jxl", "svg"};

std::string Folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication App(*Argc, *Argv);
  orvi::SetDecoderProgram(ORVI_DECODER_PROGRAM);
  char Pattern[] = "/tmp/orvi-fuzz-XXXXXX";
  Folder = mkdtemp(Pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const char* Ending = Endings[Data[0] % Endings.size()];
  const std::string Name = Folder + "/input" + (*Ending ? std::string(".") + Ending : "");
  {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data + 1), static_cast<std::streamsize>(Size - 1));
  }
  try {
    const orvi::TPixelBuffer Picture = orvi::DecodePicture(Name, orvi::MaxImageBytes);
  } catch (const std::exception&) {
  }
  unlink(Name.c_str());
  return 0;
}
