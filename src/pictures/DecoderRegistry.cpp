/*
 * Chooses a decoder for a picture from its file name's ending or, when it has none, from its first
 * bytes. Both ways yield a format name, which Open looks up among the entries in the order they
 * were added, trying the matching ones until one makes a decoder. The table of endings and the
 * list of entries are separate, so a format can be accepted while nothing decodes it yet.
 */
#include "pictures/DecoderRegistry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/StringOps.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"
#include "pictures/TgaDecoder.h"

namespace orvi {
namespace {

// The ending comes first, then the format it stands for; several endings may share one, as jpg and
// jfif share jpeg.
constexpr std::array<std::pair<const char*, const char*>, 23> Decoders = {{
    {"png", "png"},   {"xpm", "xpm"},   {"bmp", "bmp"},  {"cur", "cur"},   {"ico", "ico"},
    {"icns", "icns"}, {"jpeg", "jpeg"}, {"jpg", "jpeg"}, {"jpe", "jpeg"},  {"jfif", "jpeg"},
    {"tif", "tiff"},  {"tiff", "tiff"}, {"gif", "gif"},  {"pbm", "pbm"},   {"pgm", "pgm"},
    {"ppm", "ppm"},   {"webp", "webp"}, {"tga", "tga"},  {"avif", "avif"}, {"heic", "heif"},
    {"heif", "heif"}, {"jxl", "jxl"},   {"svg", "svg"},
}};

bool IsHeifBrand(std::string_view Brand) {
  for (const char* Known : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) {
    if (Brand == Known) return true;
  }
  return false;
}

bool IsAvifBrand(std::string_view Brand) { return Brand == "avif" || Brand == "avis"; }

// Without an ending, the formats with a signature are known by their first bytes; empty for
// others.
std::string FormatByContent(IByteSource& Bytes) {
  std::array<char, 12> Start{};
  size_t Got = 0;
  // A read may bring fewer bytes than asked for, so it goes on until twelve are there or the
  // source ends.
  while (Got < Start.size()) {
    const size_t Count = Bytes.Read(Start.data() + Got, Start.size() - Got);
    if (Count == 0) break;
    Got += Count;
  }
  Bytes.Seek(0);
  if (Got >= 3 && std::memcmp(Start.data(), "\xFF\xD8\xFF", 3) == 0) return "jpeg";
  if (Got >= 8 && std::memcmp(Start.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return "png";
  if (Got >= 2 && std::memcmp(Start.data(), "\xFF\x0A", 2) == 0) return "jxl";
  if (Got == 12 && std::memcmp(Start.data(), "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0) return "jxl";
  if (Got == 12 && std::memcmp(Start.data() + 4, "ftyp", 4) == 0) {
    const std::string_view Brand(Start.data() + 8, 4);
    if (IsAvifBrand(Brand)) return "avif";
    if (IsHeifBrand(Brand)) return "heif";
  }
  return {};
}

std::unique_ptr<IPictureDecoder> OwnJpeg(IByteSource& Bytes, const TCancel* /*Cancel*/) {
  auto Jpeg = std::make_unique<TJpegDecoder>(Bytes);
  if (Jpeg->Ours()) return Jpeg;
  return nullptr;
}

}  // namespace

TDecoderRegistry::TDecoderRegistry() {
  // OwnJpeg may return null, which gives a jpeg decoder added later its turn. The png and tga
  // makers never do, so Open goes no further than them.
  Add("jpeg", OwnJpeg);
  Add("png",
      [](IByteSource& Bytes, const TCancel*) { return std::make_unique<TPngDecoder>(Bytes); });
  Add("tga",
      [](IByteSource& Bytes, const TCancel*) { return std::make_unique<TTgaDecoder>(Bytes); });
}

void TDecoderRegistry::Add(const std::string& Format, TDecoderMaker Maker, bool NeedsToolkit) {
  FEntries.push_back({Format, std::move(Maker), NeedsToolkit});
}

// Takes a format, not an ending: jpeg is accepted, jpg is not.
bool TDecoderRegistry::Accepts(const std::string& Format) {
  return std::any_of(Decoders.begin(), Decoders.end(),
                     [&](const auto& Decoder) { return Format == Decoder.second; });
}

bool TDecoderRegistry::Decodes(const std::string& Format) const {
  return std::any_of(FEntries.begin(), FEntries.end(),
                     [&](const TEntry& Entry) { return Entry.Format == Format; });
}

std::string TDecoderRegistry::FormatForEnding(const std::string& Ending) {
  for (const auto& Decoder : Decoders) {
    if (SameText(Ending, Decoder.first)) return Decoder.second;
  }
  return {};
}

TOpenPicture TDecoderRegistry::Open(std::unique_ptr<IByteSource> Bytes, const std::string& FileName,
                                    const TCancel* Cancel, bool BeforeToolkit) const {
  const std::optional<std::string> Ending = EndingOf(FileName);
  const std::string Format = Ending ? FormatForEnding(*Ending) : FormatByContent(*Bytes);
  // Must come before the loop: an empty format would otherwise match the decoders added under the
  // empty name, which are for files without an ending.
  if (Ending && Format.empty()) throw Exception("unknown ending: " + FileName);
  bool Known = false;
  TOpenPicture Open;
  for (const TEntry& Entry : FEntries) {
    if (Entry.Format != Format) continue;
    Known = true;
    // Stops rather than skips, so that a later decoder does not get ahead of one that only has to
    // wait for the toolkit.
    if (BeforeToolkit && Entry.NeedsToolkit) break;
    Open.Decoder = Entry.Make(*Bytes, Cancel);
    if (Open.Decoder) break;
    Bytes->Seek(0);
  }
  if (!Known) throw Exception(Ending ? "unknown ending: " + FileName : "unknown content");
  if (!Open.Decoder && !BeforeToolkit) throw Exception("no decoder reads " + FileName);
  // Moving the pointer leaves the source itself in place, so the decoder's reference to it stays
  // good.
  Open.Bytes = std::move(Bytes);
  return Open;
}

}  // namespace orvi
