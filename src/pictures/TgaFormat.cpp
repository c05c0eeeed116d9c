/*
 * Reads the fixed header of a TGA file into a TTgaFormat and turns stored colours into pixels.
 * ReadTgaFormat checks the fields before it seeks past the identification field and reads the map,
 * so the sizes the decoder relies on are already limited: a depth of at most 32 bits and sides
 * above zero. TgaColour serves both the map entries read here and the true-colour pixels the
 * decoder reads later.
 */
#include "pictures/TgaFormat.h"

#include <array>
#include <string>

namespace orvi {
namespace {

constexpr size_t HeaderBytes = 18;

// Five bits of a colour stretched to eight, to the nearest value.
constexpr std::array<uint8_t, 32> FiveBits = [] {
  std::array<uint8_t, 32> Table{};
  // Adding 15, half of 31 rounded down, makes the division go to the nearest value: 16 gives 4095
  // / 31 = 132, and 31 gives 255.
  for (int V = 0; V < 32; ++V) Table[V] = static_cast<uint8_t>((V * 255 + 15) / 31);
  return Table;
}();

int Get16(const uint8_t* Bytes) { return Bytes[0] | Bytes[1] << 8; }

[[noreturn]] void Refuse(const std::string& Why) {
  throw Exception("not a TGA picture that can be read: " + Why);
}

// A source may give fewer bytes than asked for before its end, so reading goes on until Count is
// reached or a read gives nothing; callers compare the result with Count to notice a short file.
size_t ReadFully(IByteSource& Bytes, uint8_t* Into, size_t Count) {
  size_t Got = 0;
  while (Got < Count) {
    const size_t Now = Bytes.Read(Into + Got, Count - Got);
    if (Now == 0) break;
    Got += Now;
  }
  return Got;
}

bool IsColourDepth(int Depth) { return Depth == 15 || Depth == 16 || Depth == 24 || Depth == 32; }

// The kind the image type names, with or without run-length encoding; types beyond these (the
// Huffman-coded ones, or none at all) are not read.
TTgaFormat::TKind KindOf(int Type) {
  // The bit of value 8 marks run-length encoding, so type 10 is true colour like type 2.
  switch (Type & ~8) {
    case 1:
      return TTgaFormat::TKind::ColourMapped;
    case 2:
      return TTgaFormat::TKind::TrueColour;
    case 3:
      return TTgaFormat::TKind::Grey;
    default:
      Refuse("image type " + std::to_string(Type));
  }
}

bool DepthFits(TTgaFormat::TKind Kind, int Depth) {
  switch (Kind) {
    case TTgaFormat::TKind::ColourMapped:
    case TTgaFormat::TKind::Grey:
      return Depth == 8 || Depth == 16;
    default:
      return IsColourDepth(Depth);
  }
}

// Alpha Bits said in the descriptor count only where a pixel (or map entry) has room for them.
bool HasAlpha(TTgaFormat::TKind Kind, int Depth, int MapDepth, int AlphaBits) {
  if (AlphaBits == 0) return false;
  // A mapped pixel is only an index, so alpha can come from the map's entries alone.
  if (Kind == TTgaFormat::TKind::ColourMapped) return MapDepth == 16 || MapDepth == 32;
  return Depth == 16 || Depth == 32;
}

// A descriptor with neither bit set means rows starting at the bottom left, orientation 4.
int OrientationOf(int Descriptor) {
  const bool Top = (Descriptor & 0x20) != 0;
  const bool Right = (Descriptor & 0x10) != 0;
  if (Top) return Right ? 2 : 1;
  return Right ? 3 : 4;
}

std::vector<TPixel> ReadMap(IByteSource& Bytes, int Length, int Depth, bool Alpha) {
  // Rounded up to whole bytes: 15 bits take 2.
  const size_t EntryBytes = static_cast<size_t>(Depth + 7) / 8;
  std::vector<uint8_t> Stored(static_cast<size_t>(Length) * EntryBytes);
  if (ReadFully(Bytes, Stored.data(), Stored.size()) != Stored.size()) {
    Refuse("cut short in its colour map");
  }
  std::vector<TPixel> Map(static_cast<size_t>(Length));
  for (size_t I = 0; I < Map.size(); ++I) Map[I] = TgaColour(&Stored[I * EntryBytes], Depth, Alpha);
  return Map;
}

}  // namespace

TTgaFormat ReadTgaFormat(IByteSource& Bytes) {
  std::array<uint8_t, HeaderBytes> Header{};
  if (ReadFully(Bytes, Header.data(), Header.size()) != Header.size()) Refuse("no header");
  const int IdBytes = Header[0];
  const int MapType = Header[1];
  const int MapLength = Get16(&Header[5]);
  const int MapDepth = Header[7];
  const int Descriptor = Header[17];
  TTgaFormat Format;
  Format.Kind = KindOf(Header[2]);
  Format.Rle = (Header[2] & 8) != 0;
  Format.Width = Get16(&Header[12]);
  Format.Height = Get16(&Header[14]);
  Format.Depth = Header[16];
  Format.PixelBytes = (Format.Depth + 7) / 8;
  Format.FirstEntry = Get16(&Header[3]);
  Format.Orientation = OrientationOf(Descriptor);
  Format.Alpha = HasAlpha(Format.Kind, Format.Depth, MapDepth, Descriptor & 0x0F);
  const bool Mapped = Format.Kind == TTgaFormat::TKind::ColourMapped;
  if (MapType > 1 || (Mapped && (MapType != 1 || MapLength == 0))) Refuse("colour map");
  if (MapType == 1 && !IsColourDepth(MapDepth)) Refuse("colour map depth");
  if (!DepthFits(Format.Kind, Format.Depth)) Refuse("depth " + std::to_string(Format.Depth));
  if (Format.Width == 0 || Format.Height == 0) Refuse("no pixels");
  // Interleaved rows went out with the hardware that wanted them.
  if ((Descriptor & 0xC0) != 0) Refuse("interleaved rows");
  Bytes.Seek(HeaderBytes + static_cast<uint64_t>(IdBytes));
  // A picture that is not colour-mapped may still carry a map; it is read to get past it to the
  // pixels, then dropped.
  if (MapType == 1) {
    std::vector<TPixel> Map = ReadMap(Bytes, MapLength, MapDepth, Format.Alpha);
    if (Mapped) Format.Map = std::move(Map);
  }
  return Format;
}

TPixel TgaColour(const uint8_t* Bytes, int Depth, bool Alpha) {
  if (Depth == 15 || Depth == 16) {
    const int Word = Get16(Bytes);
    // The top bit set means opaque: 0x7C00 is full red, with alpha 0 at depth 16 when Alpha holds,
    // and 255 otherwise.
    const int A = Depth == 16 && Alpha && (Word & 0x8000) == 0 ? 0 : 255;
    return PixelOf(FiveBits[(Word >> 10) & 31], FiveBits[(Word >> 5) & 31], FiveBits[Word & 31], A);
  }
  return PixelOf(Bytes[2], Bytes[1], Bytes[0], Depth == 32 && Alpha ? Bytes[3] : 255);
}

}  // namespace orvi
