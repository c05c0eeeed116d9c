// The first byte picks one of the accepted endings, the rest is the file: every input opens or
// fails cleanly through the decoders the decoder program runs, here in this process so that the
// fuzzer sees where each input leads. Pictures are capped far below the viewer's budget: what a
// small input claims to be huge is refused from its header, and the fuzzer spends its time on
// the parsers, not on filling memory.
#include <unistd.h>

#include <QGuiApplication>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "helper/ProgramDecoders.h"
#include "pictures/Decode.h"
#include "platform/posix/FileSource.h"

namespace {

// New endings go at the end, so that the seeds' first bytes keep naming the same ones.
constexpr std::array<const char*, 25> Endings = {
    "png", "xpm", "bmp", "cur", "ico", "icns", "jpeg", "jpg",  "jpe",  "jfif", "tif", "tiff", "gif",
    "pbm", "pgm", "ppm", "PNG", "",    "webp", "tga",  "avif", "heic", "heif", "jxl", "svg"};

// A megapixel of paint memory and its work.
constexpr int64_t FuzzBudget = int64_t{4} << 20;
// Drawings are drawn at a small size.
constexpr orvi::TSize DrawAt{64, 48};

std::string Folder;

// A moving picture's frames after the first, twice round, as the viewer asks for them; a few
// dozen at most, so that an input of thousands of frames does not take the fuzzer's time.
constexpr int FramesPlayed = 40;

void PlayFrames(orvi::IPictureDecoder& Decoder) {
  const orvi::TCancel Never;
  orvi::TPixelBuffer Frame = Decoder.AllocateFrame(orvi::HeapPixels);
  bool FromStart = false;
  for (int Played = 0; Played < FramesPlayed; ++Played) {
    const bool Decoded = Decoder.DecodeFrame(Frame, FromStart, Never);
    if (!Decoded && FromStart) return;
    FromStart = !Decoded;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication App(*Argc, *Argv);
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
  const orvi::TCancel Never;
  try {
    const orvi::TOpenPicture Open = orvi::ProgramDecoders(DrawAt).Open(
        std::make_unique<orvi::TFileSource>(Name, &Never), Name, &Never);
    const orvi::TPixelBuffer Picture =
        orvi::DecodeWhole(*Open.Decoder, FuzzBudget, Never, orvi::HeapPixels);
    if (Open.Decoder->Header().Animated) PlayFrames(*Open.Decoder);
  } catch (const std::exception&) {
  }
  unlink(Name.c_str());
  return 0;
}
