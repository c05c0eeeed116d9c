#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "helper/TiffDecoder.h"
#include "pictures/Budget.h"

namespace orvi {
namespace {

using TBytes = std::vector<uint8_t>;

// A picture file in memory, read as the viewer reads one; with a cancel flag it refuses to read
// once that is up, and with FailAt it fails every read reaching that far.
class TMemorySource : public IByteSource {
 public:
  explicit TMemorySource(TBytes Bytes, const TCancel* Cancel = nullptr,
                         uint64_t FailAt = UINT64_MAX)
      : FBytes(std::move(Bytes)), FCancel(Cancel), FFailAt(FailAt) {}
  size_t Read(void* Into, size_t Count) override {
    if (FCancel && FCancel->Raised()) throw TCancelled();
    if (FPosition + Count > FFailAt) throw Exception("the disk went away");
    Count = static_cast<size_t>(std::min<uint64_t>(Count, FBytes.size() - FPosition));
    if (Count > 0) std::memcpy(Into, FBytes.data() + FPosition, Count);
    FPosition += Count;
    return Count;
  }
  void Seek(uint64_t Offset) override {
    if (Offset > FBytes.size()) throw Exception("seek past the end");
    FPosition = Offset;
  }
  uint64_t Position() const override { return FPosition; }
  uint64_t Size() const override { return FBytes.size(); }

 private:
  TBytes FBytes;
  uint64_t FPosition = 0;
  const TCancel* FCancel;
  uint64_t FFailAt;
};

// libtiff writing into memory, so that every file a test reads is made by the test itself.
struct TMemoryFile {
  TBytes Bytes;
  uint64_t Position = 0;
};

tmsize_t MemoryRead(thandle_t Handle, void* Into, tmsize_t Count) {
  auto& File = *static_cast<TMemoryFile*>(Handle);
  const uint64_t Left = File.Position < File.Bytes.size() ? File.Bytes.size() - File.Position : 0;
  const auto Got = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(Count), Left));
  if (Got > 0) std::memcpy(Into, File.Bytes.data() + File.Position, Got);
  File.Position += Got;
  return static_cast<tmsize_t>(Got);
}

tmsize_t MemoryWrite(thandle_t Handle, void* From, tmsize_t Count) {
  auto& File = *static_cast<TMemoryFile*>(Handle);
  const uint64_t End = File.Position + static_cast<uint64_t>(Count);
  if (End > File.Bytes.size()) File.Bytes.resize(End);
  std::memcpy(File.Bytes.data() + File.Position, From, static_cast<size_t>(Count));
  File.Position = End;
  return Count;
}

toff_t MemorySeek(thandle_t Handle, toff_t Offset, int Whence) {
  auto& File = *static_cast<TMemoryFile*>(Handle);
  const uint64_t From = Whence == SEEK_SET   ? 0
                        : Whence == SEEK_CUR ? File.Position
                                             : File.Bytes.size();
  File.Position = From + Offset;
  return File.Position;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t Handle) { return static_cast<TMemoryFile*>(Handle)->Bytes.size(); }
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

// The kinds of samples a file may hold, each with the pixels libtiff is known to make of them.
enum class TKind {
  Rgb8,
  Rgb16,
  RgbStraight8,
  RgbStraight16,
  RgbPremultiplied8,
  // Premultiplied, yet with colours above their alpha, as only a damaged file has.
  RgbOverfull8,
  RgbPlanes8,
  RgbStraightPlanes8,
  Grey8,
  GreyWhiteIsZero8,
  Grey16,
  GreyStraight8,
  Bilevel,
  Palette4,
  Palette8,
  Cmyk8,
  // Written as RGB, stored as JPEG-compressed YCbCr.
  Jpeg,
};

struct TKindLayout {
  uint16_t Photometric;
  uint16_t Bits;
  uint16_t Samples;
  // 0 for none, else the kind of extra sample.
  uint16_t Extra;
  bool Planes;
  TPixelFormat Format;
};

TKindLayout LayoutOf(TKind Kind) {
  constexpr auto Opaque = TPixelFormat::Rgb32;
  constexpr auto Premultiplied = TPixelFormat::Argb32Premultiplied;
  switch (Kind) {
    case TKind::Rgb8:
      return {PHOTOMETRIC_RGB, 8, 3, 0, false, Opaque};
    case TKind::Rgb16:
      return {PHOTOMETRIC_RGB, 16, 3, 0, false, Opaque};
    case TKind::RgbStraight8:
      return {PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, false, Premultiplied};
    case TKind::RgbStraight16:
      return {PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNASSALPHA, false, Premultiplied};
    case TKind::RgbPremultiplied8:
    case TKind::RgbOverfull8:
      return {PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA, false, Premultiplied};
    case TKind::RgbPlanes8:
      return {PHOTOMETRIC_RGB, 8, 3, 0, true, Opaque};
    case TKind::RgbStraightPlanes8:
      return {PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, true, Premultiplied};
    case TKind::Grey8:
      return {PHOTOMETRIC_MINISBLACK, 8, 1, 0, false, Opaque};
    case TKind::GreyWhiteIsZero8:
      return {PHOTOMETRIC_MINISWHITE, 8, 1, 0, false, Opaque};
    case TKind::Grey16:
      return {PHOTOMETRIC_MINISBLACK, 16, 1, 0, false, Opaque};
    case TKind::GreyStraight8:
      // libtiff leaves grey's alpha as the file has it.
      return {PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA, false, TPixelFormat::Argb32};
    case TKind::Bilevel:
      return {PHOTOMETRIC_MINISBLACK, 1, 1, 0, false, Opaque};
    case TKind::Palette4:
      return {PHOTOMETRIC_PALETTE, 4, 1, 0, false, Opaque};
    case TKind::Palette8:
      return {PHOTOMETRIC_PALETTE, 8, 1, 0, false, Opaque};
    case TKind::Cmyk8:
      return {PHOTOMETRIC_SEPARATED, 8, 4, 0, false, Opaque};
    case TKind::Jpeg:
      return {PHOTOMETRIC_YCBCR, 8, 3, 0, false, Opaque};
  }
  return {};
}

// The stored picture: every pixel told apart by its red (the column) and green (the row), in
// gradients smooth enough for JPEG; alpha clear in column 0, opaque in column 1.
uint32_t RedAt(int X, int /*Y*/) { return X * 6; }
uint32_t GreenAt(int /*X*/, int Y) { return Y * 10; }
uint32_t BlueAt(int X, int Y) { return 200 - X * 2 - Y * 3; }
uint32_t AlphaAt(int X, int Y) { return X < 2 ? X * 255 : 40 + X * 4 + Y * 3; }
uint32_t GreyAt(int X, int Y) { return X * 5 + Y * 3; }
uint32_t InkAt(int X, int Y) { return (X * Y) & 0x3F; }
bool DotAt(int X, int Y) { return (X * X + Y) % 3 == 0; }
int IndexAt(TKind Kind, int X, int Y) {
  return Kind == TKind::Palette4 ? (X + 2 * Y) % 16 : (X * 7 + Y * 3) % 256;
}
std::array<uint32_t, 3> PaletteColour(int Index) {
  return {static_cast<uint32_t>(Index), static_cast<uint32_t>(255 - Index),
          static_cast<uint32_t>((Index * 5) & 0xFF)};
}
uint32_t Premultiplied(uint32_t Colour, uint32_t Alpha) {
  return static_cast<uint32_t>(std::lround(Colour * Alpha / 255.0));
}
// 16-bit samples a little off the exact 8-bit values, which must still come out as those.
uint32_t Wide(uint32_t Value, int X, int Y) {
  return std::min<uint32_t>(Value * 257 + (X + Y) % 2 * 100, 65535);
}

std::array<uint32_t, 4> SamplesAt(TKind Kind, int X, int Y) {
  const uint32_t R = RedAt(X, Y);
  const uint32_t G = GreenAt(X, Y);
  const uint32_t B = BlueAt(X, Y);
  const uint32_t A = AlphaAt(X, Y);
  switch (Kind) {
    case TKind::Rgb8:
    case TKind::RgbPlanes8:
    case TKind::Jpeg:
      return {R, G, B, 0};
    case TKind::Rgb16:
      return {Wide(R, X, Y), Wide(G, X, Y), Wide(B, X, Y), 0};
    case TKind::RgbStraight8:
    case TKind::RgbStraightPlanes8:
    case TKind::RgbOverfull8:
      return {R, G, B, A};
    case TKind::RgbStraight16:
      return {Wide(R, X, Y), Wide(G, X, Y), Wide(B, X, Y), Wide(A, X, Y)};
    case TKind::RgbPremultiplied8:
      return {Premultiplied(R, A), Premultiplied(G, A), Premultiplied(B, A), A};
    case TKind::Grey8:
    case TKind::GreyWhiteIsZero8:
      return {GreyAt(X, Y), 0, 0, 0};
    case TKind::Grey16:
      return {Wide(GreyAt(X, Y), X, Y), 0, 0, 0};
    case TKind::GreyStraight8:
      return {GreyAt(X, Y), A, 0, 0};
    case TKind::Bilevel:
      return {DotAt(X, Y) ? 1u : 0u, 0, 0, 0};
    case TKind::Palette4:
    case TKind::Palette8:
      return {static_cast<uint32_t>(IndexAt(Kind, X, Y)), 0, 0, 0};
    case TKind::Cmyk8:
      return {R, G, B, InkAt(X, Y)};
  }
  return {};
}

TPixel ExpectedAt(TKind Kind, int X, int Y) {
  const uint32_t R = RedAt(X, Y);
  const uint32_t G = GreenAt(X, Y);
  const uint32_t B = BlueAt(X, Y);
  const uint32_t A = AlphaAt(X, Y);
  switch (Kind) {
    case TKind::Rgb8:
    case TKind::Rgb16:
    case TKind::RgbPlanes8:
    case TKind::Jpeg:
      return PixelOf(R, G, B);
    case TKind::RgbStraight8:
    case TKind::RgbStraight16:
    case TKind::RgbStraightPlanes8:
    case TKind::RgbPremultiplied8:
      return PixelOf(Premultiplied(R, A), Premultiplied(G, A), Premultiplied(B, A), A);
    case TKind::RgbOverfull8:
      return PixelOf(std::min(R, A), std::min(G, A), std::min(B, A), A);
    case TKind::Grey8:
    case TKind::Grey16:
      return PixelOf(GreyAt(X, Y), GreyAt(X, Y), GreyAt(X, Y));
    case TKind::GreyWhiteIsZero8:
      return PixelOf(255 - GreyAt(X, Y), 255 - GreyAt(X, Y), 255 - GreyAt(X, Y));
    case TKind::GreyStraight8:
      return PixelOf(GreyAt(X, Y), GreyAt(X, Y), GreyAt(X, Y), A);
    case TKind::Bilevel:
      return DotAt(X, Y) ? PixelOf(255, 255, 255) : PixelOf(0, 0, 0);
    case TKind::Palette4:
    case TKind::Palette8: {
      const auto [PR, PG, PB] = PaletteColour(IndexAt(Kind, X, Y));
      return PixelOf(PR, PG, PB);
    }
    case TKind::Cmyk8: {
      // libtiff's plain conversion: ink taken away from white, then black over it.
      const uint32_t White = 255 - InkAt(X, Y);
      return PixelOf(White * (255 - R) / 255, White * (255 - G) / 255, White * (255 - B) / 255);
    }
  }
  return 0;
}

struct TFileShape {
  TKind Kind = TKind::Rgb8;
  int32_t Width = 37;
  int32_t Height = 23;
  // Rows a strip; 0 with a tile side.
  uint32_t RowsPerStrip = 5;
  uint32_t TileSide = 0;
  uint16_t Compression = COMPRESSION_NONE;
  int Orientation = 1;
  std::string Profile;
};

// The samples of pixels X0 .. X0 + Count - 1 of row Y, packed as the file stores them: all of a
// pixel's samples together, or only sample Plane of each; past the picture's edges, the edge's
// pixels again, as encoders pad, so that JPEG blurs no dark border into the picture.
TBytes PackedRow(const TFileShape& Shape, int Y, int X0, int Count, int Plane) {
  const TKindLayout Layout = LayoutOf(Shape.Kind);
  std::vector<uint32_t> Samples;
  for (int X = X0; X < X0 + Count; ++X) {
    const std::array<uint32_t, 4> All =
        SamplesAt(Shape.Kind, std::min(X, Shape.Width - 1), std::min(Y, Shape.Height - 1));
    if (Plane >= 0) {
      Samples.push_back(All[Plane]);
    } else {
      Samples.insert(Samples.end(), All.begin(), All.begin() + Layout.Samples);
    }
  }
  TBytes Row;
  if (Layout.Bits == 16) {
    for (const uint32_t Sample : Samples) {
      const auto Value = static_cast<uint16_t>(Sample);
      const auto* Bytes = reinterpret_cast<const uint8_t*>(&Value);
      Row.insert(Row.end(), Bytes, Bytes + 2);
    }
    return Row;
  }
  // Fewer bits: the first sample in a byte's highest bits.
  Row.assign((Samples.size() * Layout.Bits + 7) / 8, 0);
  for (size_t I = 0; I < Samples.size(); ++I) {
    const size_t Bit = I * Layout.Bits;
    Row[Bit / 8] |= static_cast<uint8_t>(Samples[I] << (8 - Layout.Bits - Bit % 8));
  }
  return Row;
}

// The file Shape describes, written by libtiff, little-endian.
TBytes WriteTiff(const TFileShape& Shape) {
  const TKindLayout Layout = LayoutOf(Shape.Kind);
  TMemoryFile File;
  TIFF* Tiff = TIFFClientOpen("test", "wl", &File, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                              MemorySize, MemoryMap, MemoryUnmap);
  EXPECT_NE(Tiff, nullptr);
  if (!Tiff) return {};
  TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(Shape.Width));
  TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(Shape.Height));
  TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, Layout.Bits);
  TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, Layout.Samples);
  TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG,
               Layout.Planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(Tiff, TIFFTAG_COMPRESSION, Shape.Compression);
  TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, Layout.Photometric);
  TIFFSetField(Tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(Shape.Orientation));
  if (Layout.Extra != 0) {
    const uint16_t Extra[] = {Layout.Extra};
    TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, Extra);
  }
  if (Layout.Photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(Tiff, TIFFTAG_INKSET, INKSET_CMYK);
  if (Layout.Photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> Red(size_t{1} << Layout.Bits);
    std::vector<uint16_t> Green(Red.size());
    std::vector<uint16_t> Blue(Red.size());
    for (size_t I = 0; I < Red.size(); ++I) {
      const auto Colour = PaletteColour(static_cast<int>(I));
      Red[I] = static_cast<uint16_t>(Colour[0] * 257);
      Green[I] = static_cast<uint16_t>(Colour[1] * 257);
      Blue[I] = static_cast<uint16_t>(Colour[2] * 257);
    }
    TIFFSetField(Tiff, TIFFTAG_COLORMAP, Red.data(), Green.data(), Blue.data());
  }
  if (Shape.Compression == COMPRESSION_JPEG) {
    TIFFSetField(Tiff, TIFFTAG_JPEGQUALITY, 100);
    TIFFSetField(Tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (!Shape.Profile.empty()) {
    TIFFSetField(Tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(Shape.Profile.size()),
                 Shape.Profile.data());
  }
  const int Planes = Layout.Planes ? Layout.Samples : 1;
  bool Written = true;
  if (Shape.TileSide > 0) {
    const auto Side = static_cast<int>(Shape.TileSide);
    TIFFSetField(Tiff, TIFFTAG_TILEWIDTH, Shape.TileSide);
    TIFFSetField(Tiff, TIFFTAG_TILELENGTH, Shape.TileSide);
    for (int Plane = 0; Plane < Planes; ++Plane) {
      for (int Y0 = 0; Y0 < Shape.Height; Y0 += Side) {
        for (int X0 = 0; X0 < Shape.Width; X0 += Side) {
          TBytes Tile;
          for (int Y = Y0; Y < Y0 + Side; ++Y) {
            const TBytes Row = PackedRow(Shape, Y, X0, Side, Layout.Planes ? Plane : -1);
            Tile.insert(Tile.end(), Row.begin(), Row.end());
          }
          Written &= TIFFWriteTile(Tiff, Tile.data(), static_cast<uint32_t>(X0),
                                   static_cast<uint32_t>(Y0), 0, static_cast<uint16_t>(Plane)) >= 0;
        }
      }
    }
  } else {
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, Shape.RowsPerStrip);
    for (int Plane = 0; Plane < Planes; ++Plane) {
      for (int Y = 0; Y < Shape.Height; ++Y) {
        TBytes Row = PackedRow(Shape, Y, 0, Shape.Width, Layout.Planes ? Plane : -1);
        Written &= TIFFWriteScanline(Tiff, Row.data(), static_cast<uint32_t>(Y),
                                     static_cast<uint16_t>(Plane)) == 1;
      }
    }
  }
  EXPECT_TRUE(Written);
  TIFFClose(Tiff);
  return std::move(File.Bytes);
}

// A picture only declared: its sides and layout, and a few bytes of strip 0, enough to read
// its header (nothing here decodes it).
struct TDeclared {
  uint32_t Width;
  uint32_t Height;
  uint16_t Bits;
  uint16_t Samples;
  uint32_t RowsPerStrip;
  uint32_t TileSide = 0;
  int Orientation = 1;
};

TBytes WriteDeclared(const TDeclared& Shape) {
  TMemoryFile File;
  TIFF* Tiff = TIFFClientOpen("test", "wl", &File, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                              MemorySize, MemoryMap, MemoryUnmap);
  EXPECT_NE(Tiff, nullptr);
  if (!Tiff) return {};
  TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, Shape.Width);
  TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, Shape.Height);
  TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, Shape.Bits);
  TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, Shape.Samples);
  TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC,
               Shape.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(Tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(Shape.Orientation));
  if (Shape.Samples == 4) {
    const uint16_t Extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, Extra);
  }
  const uint8_t Some[16] = {0x78, 0x9C};
  if (Shape.TileSide > 0) {
    TIFFSetField(Tiff, TIFFTAG_TILEWIDTH, Shape.TileSide);
    TIFFSetField(Tiff, TIFFTAG_TILELENGTH, Shape.TileSide);
    TIFFWriteRawTile(Tiff, 0, const_cast<uint8_t*>(Some), sizeof Some);
  } else {
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, Shape.RowsPerStrip);
    TIFFWriteRawStrip(Tiff, 0, const_cast<uint8_t*>(Some), sizeof Some);
  }
  TIFFClose(Tiff);
  return std::move(File.Bytes);
}

// Patching the first directory of a little-endian file libtiff wrote.
uint32_t Get32(const TBytes& Bytes, size_t At) {
  uint32_t Value = 0;
  std::memcpy(&Value, Bytes.data() + At, 4);
  return Value;
}

// Where the entry of Tag lies; 0 when there is none.
size_t EntryOf(const TBytes& Bytes, uint16_t Tag) {
  const size_t Directory = Get32(Bytes, 4);
  uint16_t Count = 0;
  std::memcpy(&Count, Bytes.data() + Directory, 2);
  for (size_t I = 0; I < Count; ++I) {
    const size_t Entry = Directory + 2 + I * 12;
    uint16_t Found = 0;
    std::memcpy(&Found, Bytes.data() + Entry, 2);
    if (Found == Tag) return Entry;
  }
  return 0;
}

// Where value Index of Tag's list (strip or tile offsets and byte counts) lies: libtiff writes
// them as SHORT where they fit, else as LONG, inline where the whole list takes 4 bytes or less.
struct TValuePlace {
  size_t At;
  size_t Width;
};

TValuePlace PlaceOf(const TBytes& Bytes, uint16_t Tag, uint32_t Index) {
  const size_t Entry = EntryOf(Bytes, Tag);
  if (Entry == 0) throw std::logic_error("no such tag");
  uint16_t Type = 0;
  std::memcpy(&Type, Bytes.data() + Entry + 2, 2);
  const size_t Width = Type == TIFF_SHORT ? 2 : 4;
  const uint32_t Count = Get32(Bytes, Entry + 4);
  if (Index >= Count) throw std::logic_error("no such value");
  const size_t List = Count * Width <= 4 ? Entry + 8 : Get32(Bytes, Entry + 8);
  return {List + Index * Width, Width};
}

uint32_t ValueOf(const TBytes& Bytes, uint16_t Tag, uint32_t Index) {
  const TValuePlace Place = PlaceOf(Bytes, Tag, Index);
  uint32_t Value = 0;
  std::memcpy(&Value, Bytes.data() + Place.At, Place.Width);
  return Value;
}

// A value that does not fit the tag's width is a fault of the test itself.
void SetValue(TBytes& Bytes, uint16_t Tag, uint32_t Index, uint32_t Value) {
  const TValuePlace Place = PlaceOf(Bytes, Tag, Index);
  if (Place.Width == 2 && Value > 0xFFFF) throw std::logic_error("value too wide for a SHORT");
  std::memcpy(Bytes.data() + Place.At, &Value, Place.Width);
}

// The stored pixel (X, Y) of a Width x Height picture, where the picture is shown turned by
// Orientation as its EXIF meaning has it.
std::array<int, 2> ShownAt(int X, int Y, int Width, int Height, int Orientation) {
  switch (Orientation) {
    case 2:  // mirrored left to right
      return {Width - 1 - X, Y};
    case 3:  // turned half round
      return {Width - 1 - X, Height - 1 - Y};
    case 4:  // mirrored top to bottom
      return {X, Height - 1 - Y};
    case 5:  // the rows are the shown columns
      return {Y, X};
    case 6:  // turned a quarter clockwise to show
      return {Height - 1 - Y, X};
    case 7:  // the rows are the shown columns, from the right, upside down
      return {Height - 1 - Y, Width - 1 - X};
    case 8:  // turned a quarter anticlockwise to show
      return {Y, Width - 1 - X};
    default:
      return {X, Y};
  }
}

TPixel PixelAt(const TPixelBuffer& Pixels, int X, int Y) {
  TPixel Pixel = 0;
  std::memcpy(&Pixel, Pixels.Row(Y) + int64_t{X} * 4, 4);
  return Pixel;
}

bool Near(TPixel A, TPixel B, int Tolerance) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    if (std::abs(static_cast<int>((A >> Shift) & 0xFF) - static_cast<int>((B >> Shift) & 0xFF)) >
        Tolerance) {
      return false;
    }
  }
  return true;
}

// The first stored pixel in rows [0, Rows) whose shown pixel is not what Kind makes; empty for
// none.
std::string Mismatch(const TPixelBuffer& Shown, const TFileShape& Shape, int Rows, int Tolerance) {
  for (int Y = 0; Y < Rows; ++Y) {
    for (int X = 0; X < Shape.Width; ++X) {
      const auto [SX, SY] = ShownAt(X, Y, Shape.Width, Shape.Height, Shape.Orientation);
      const TPixel Got = PixelAt(Shown, SX, SY);
      const TPixel Want = ExpectedAt(Shape.Kind, X, Y);
      if (!Near(Got, Want, Tolerance)) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "stored %d,%d shown %d,%d: %08x for %08x", X, Y, SX, SY,
                      Got, Want);
        return Text;
      }
    }
  }
  return {};
}

TPixelBuffer AllocateFor(const IPictureDecoder& Decoder) {
  return AllocatePixels(Decoder.Header().Shown(), Decoder.Header().Format, HeapPixels);
}

struct TKindCase {
  const char* Name;
  TFileShape Shape;
  // Stored rows asked for at each call.
  int Step;
  // How far each colour may be off: JPEG is lossy.
  int Tolerance = 0;
};

TFileShape Strips(TKind Kind, uint32_t RowsPerStrip, uint16_t Compression, int Orientation = 1) {
  TFileShape Shape;
  Shape.Kind = Kind;
  Shape.RowsPerStrip = RowsPerStrip;
  Shape.Compression = Compression;
  Shape.Orientation = Orientation;
  return Shape;
}

TFileShape Tiles(TKind Kind, uint16_t Compression, int Orientation = 1) {
  TFileShape Shape = Strips(Kind, 0, Compression, Orientation);
  Shape.TileSide = 16;
  return Shape;
}

// Decodes Shape's file in steps of Step rows, checking after each step that the rows promised
// are there when the decoder says they come in order, and the whole picture at the end.
void CheckDecodes(const TFileShape& Shape, int Step, int Tolerance) {
  TMemorySource Source(WriteTiff(Shape));
  TTiffDecoder Decoder(Source);
  const TPictureHeader& Header = Decoder.Header();
  EXPECT_EQ(Header.Stored, (TSize{Shape.Width, Shape.Height}));
  EXPECT_EQ(Header.Orientation, Shape.Orientation);
  EXPECT_EQ(Header.Format, LayoutOf(Shape.Kind).Format);
  EXPECT_FALSE(Header.Blank);
  ASSERT_NO_THROW(CheckMemory(Header, MaxImageBytes));
  TPixelBuffer Shown = AllocateFor(Decoder);
  ASSERT_EQ(Shown.Size(), Shape.Orientation >= 5 ? (TSize{Shape.Height, Shape.Width})
                                                 : (TSize{Shape.Width, Shape.Height}));
  const TCancel Never;
  int32_t Done = 0;
  for (int32_t Asked = Step; Done < Shape.Height; Asked += Step) {
    const int32_t Now = Decoder.DecodeRows(Shown, Asked, Never);
    ASSERT_GE(Now, std::min(Asked, Shape.Height));
    ASSERT_LE(Now, Shape.Height);
    Done = Now;
    if (Decoder.RowsInOrder()) {
      ASSERT_EQ(Mismatch(Shown, Shape, Done, Tolerance), "") << "after " << Done << " rows";
    }
  }
  EXPECT_EQ(Decoder.DecodeRows(Shown, Shape.Height, Never), Shape.Height);
  EXPECT_EQ(Mismatch(Shown, Shape, Shape.Height, Tolerance), "");
}

TEST(TiffDecoder, EveryKindOfSamplesComesOutAsThePictureItHolds) {
  const TKindCase Cases[] = {
      {"rgb-8-strips", Strips(TKind::Rgb8, 5, COMPRESSION_NONE), 1},
      {"rgb-8-one-strip-lzw", Strips(TKind::Rgb8, 23, COMPRESSION_LZW), 7},
      {"rgb-16-deflate", Strips(TKind::Rgb16, 5, COMPRESSION_ADOBE_DEFLATE), 4},
      {"rgba-straight-lzw", Strips(TKind::RgbStraight8, 5, COMPRESSION_LZW), 3},
      {"rgba-16-straight-tiles-turned", Tiles(TKind::RgbStraight16, COMPRESSION_ADOBE_DEFLATE, 3),
       23},
      {"rgba-premultiplied-packbits", Strips(TKind::RgbPremultiplied8, 4, COMPRESSION_PACKBITS), 2},
      {"rgba-colours-above-alpha", Strips(TKind::RgbOverfull8, 5, COMPRESSION_NONE), 23},
      {"rgb-planes-apart", Strips(TKind::RgbPlanes8, 5, COMPRESSION_ADOBE_DEFLATE), 5},
      {"rgba-planes-apart-tiles-turned", Tiles(TKind::RgbStraightPlanes8, COMPRESSION_PACKBITS, 6),
       23},
      {"grey", Strips(TKind::Grey8, 5, COMPRESSION_NONE), 1},
      {"grey-white-is-zero", Strips(TKind::GreyWhiteIsZero8, 6, COMPRESSION_LZW), 6},
      // libtiff makes 16-bit grey 8-bit by its high byte, not rounded as for RGB.
      {"grey-16-tiles-turned", Tiles(TKind::Grey16, COMPRESSION_ADOBE_DEFLATE, 8), 23, 1},
      {"grey-straight-alpha", Strips(TKind::GreyStraight8, 5, COMPRESSION_NONE), 5},
      {"bilevel", Strips(TKind::Bilevel, 5, COMPRESSION_PACKBITS), 2},
      {"palette-4", Strips(TKind::Palette4, 5, COMPRESSION_NONE), 5},
      {"palette-8-tiles", Tiles(TKind::Palette8, COMPRESSION_LZW), 16},
      {"cmyk", Strips(TKind::Cmyk8, 5, COMPRESSION_NONE), 5},
      {"jpeg-ycbcr", Strips(TKind::Jpeg, 16, COMPRESSION_JPEG), 16, 8},
      {"jpeg-ycbcr-tiles-turned", Tiles(TKind::Jpeg, COMPRESSION_JPEG, 5), 23, 8},
  };
  for (const TKindCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!TIFFIsCODECConfigured(C.Shape.Compression)) {
      ADD_FAILURE() << "libtiff has no codec " << C.Shape.Compression;
      continue;
    }
    CheckDecodes(C.Shape, C.Step, C.Tolerance);
  }
}

TEST(TiffDecoder, EveryOrientationTurnsTheStoredPictureOnce) {
  for (const bool Tiled : {false, true}) {
    for (int Orientation = 1; Orientation <= 8; ++Orientation) {
      SCOPED_TRACE((Tiled ? "tiles, orientation " : "strips, orientation ") +
                   std::to_string(Orientation));
      const TFileShape Shape = Tiled ? Tiles(TKind::Rgb8, COMPRESSION_ADOBE_DEFLATE, Orientation)
                                     : Strips(TKind::Rgb8, 5, COMPRESSION_LZW, Orientation);
      CheckDecodes(Shape, 4, 0);
    }
  }
}

// A profile's bytes as far as the viewer looks before it hands them on: the colour space its
// header names, at byte 16, then filler to Size bytes.
std::string ProfileNaming(const char* Space, size_t Size, char Filler) {
  std::string Profile(16, Filler);
  Profile += Space;
  Profile.resize(std::max(Size, Profile.size()), Filler);
  return Profile;
}

TEST(TiffDecoder, ColourProfileIsKeptWhenItDescribesTheSamplesAndIsNotAbsurdlyLarge) {
  struct TCase {
    const char* Name;
    TKind Kind;
    std::string Profile;
    bool Kept;
  };
  const TCase Cases[] = {
      {"none", TKind::Rgb8, "", false},
      {"small", TKind::Rgb8, ProfileNaming("RGB ", 3000, 'p'), true},
      {"largest looked at", TKind::Rgb8, ProfileNaming("RGB ", MaxColourProfileBytes, 'q'), true},
      {"larger", TKind::Rgb8, ProfileNaming("RGB ", MaxColourProfileBytes + 1, 'r'), false},
      {"grey for grey", TKind::Grey8, ProfileNaming("GRAY", 3000, 'g'), true},
      {"grey for colour", TKind::Rgb8, ProfileNaming("GRAY", 3000, 'g'), false},
      {"colour for grey", TKind::Grey16, ProfileNaming("RGB ", 3000, 'c'), false},
      {"colour for a palette", TKind::Palette8, ProfileNaming("RGB ", 3000, 'c'), true},
      {"colour for inks", TKind::Cmyk8, ProfileNaming("RGB ", 3000, 'c'), false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFileShape Shape;
    Shape.Kind = C.Kind;
    Shape.Profile = C.Profile;
    TMemorySource Source(WriteTiff(Shape));
    TTiffDecoder Decoder(Source);
    EXPECT_TRUE(Decoder.Header().IccProfile == (C.Kept ? C.Profile : std::string()))
        << Decoder.Header().IccProfile.size() << " bytes kept";
  }
}

// Files whose header or data libtiff finds wrong, made by breaking a good one.
struct TDamageCase {
  const char* Name;
  TBytes Bytes;
  // The byte source fails reads reaching this far.
  uint64_t FailAt = UINT64_MAX;
};

TBytes Cut(TBytes Bytes, size_t Keep) {
  Bytes.resize(std::min(Bytes.size(), Keep));
  return Bytes;
}

TBytes Patched(TBytes Bytes, uint16_t Tag, uint32_t Index, uint32_t Value) {
  SetValue(Bytes, Tag, Index, Value);
  return Bytes;
}

// Every byte of a strip's compressed data past its first two changed.
TBytes Garbled(TBytes Bytes, uint32_t Strip) {
  const uint32_t Start = ValueOf(Bytes, TIFFTAG_STRIPOFFSETS, Strip);
  const uint32_t Count = ValueOf(Bytes, TIFFTAG_STRIPBYTECOUNTS, Strip);
  for (uint32_t I = 2; I < Count; ++I) Bytes[Start + I] ^= 0x5A;
  return Bytes;
}

TEST(TiffDecoder, DamagedFilesFailWithAMessage) {
  const TBytes Plain = WriteTiff(Strips(TKind::Rgb8, 5, COMPRESSION_NONE));
  const TBytes Deflated = WriteTiff(Strips(TKind::Rgb8, 5, COMPRESSION_ADOBE_DEFLATE));
  const TBytes Tiled = WriteTiff(Tiles(TKind::Rgb8, COMPRESSION_ADOBE_DEFLATE));
  const std::string Text = "not a picture at all, only words";
  const TDamageCase Cases[] = {
      {"empty", {}},
      {"text", TBytes(Text.begin(), Text.end())},
      {"header only", Cut(Plain, 8)},
      {"directory cut short", Cut(Plain, Plain.size() - 20)},
      // libtiff writes the directory last: a strip is cut by pointing it at the file's end.
      {"last strip past the end",
       Patched(Plain, TIFFTAG_STRIPOFFSETS, 4, static_cast<uint32_t>(Plain.size() - 10))},
      {"strip starting past the end",
       Patched(Plain, TIFFTAG_STRIPOFFSETS, 2, static_cast<uint32_t>(Plain.size() + 1000))},
      {"compressed strip cut short", Patched(Deflated, TIFFTAG_STRIPBYTECOUNTS, 1, 6)},
      {"compressed strip garbled", Garbled(Deflated, 3)},
      {"tile cut short", Patched(Tiled, TIFFTAG_TILEBYTECOUNTS, 4, 5)},
      {"read fails in the strips", Plain, Plain.size() / 2},
  };
  for (const TDamageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      TMemorySource Source(C.Bytes, nullptr, C.FailAt);
      TTiffDecoder Decoder(Source);
      TPixelBuffer Pixels = AllocateFor(Decoder);
      const TCancel Never;
      Decoder.DecodeRows(Pixels, Decoder.Header().Stored.Height, Never);
      ADD_FAILURE() << "decoded";
    } catch (const TCancelled&) {
      ADD_FAILURE() << "taken for a cancel";
    } catch (const Exception& Failure) {
      EXPECT_NE(std::string(Failure.what()).find("TIFF"), std::string::npos) << Failure.what();
    }
  }
}

TEST(TiffDecoder, SamplesLibtiffCannotConvertAreRefusedAtTheHeader) {
  // Floating point samples: libtiff's RGBA conversion has no way for them.
  TMemoryFile File;
  TIFF* Tiff = TIFFClientOpen("test", "wl", &File, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                              MemorySize, MemoryMap, MemoryUnmap);
  ASSERT_NE(Tiff, nullptr);
  TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(Tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, 2u);
  float Row[4] = {0.5F, 0.25F, 1, 0};
  for (uint32_t Y = 0; Y < 2; ++Y) TIFFWriteScanline(Tiff, Row, Y, 0);
  TIFFClose(Tiff);
  TMemorySource Source(File.Bytes);
  try {
    TTiffDecoder Decoder(Source);
    ADD_FAILURE() << "accepted";
  } catch (const Exception& Failure) {
    EXPECT_NE(std::string(Failure.what()).find("32-bit"), std::string::npos) << Failure.what();
  }
}

// Sizes and layouts judged before any pixel memory is set aside: the picture's own, and the work
// beside it, which for one strip holding the whole picture is a second picture or more.
TEST(TiffDecoder, PicturesTooLargeToDecodeAreRefusedFromTheirHeader) {
  struct TCase {
    const char* Name;
    TDeclared Shape;
    // Whether the header is read at all; then whether the viewer's memory check passes.
    bool HeaderRead;
    bool Accepted;
  };
  const TCase Cases[] = {
      {"huge", {100000, 100000, 8, 3, 100000}, true, false},
      {"one strip of 16-bit rgba", {16000, 16000, 16, 4, 16000}, true, false},
      {"one strip of 8-bit rgb", {16000, 16000, 8, 3, 16000}, true, false},
      {"strips of a few rows", {16000, 16000, 16, 4, 16}, true, true},
      {"strips of a few rows, turned", {16000, 16000, 8, 3, 16, 0, 6}, true, true},
      {"small tiles", {16000, 16000, 8, 3, 0, 256}, true, true},
      {"one tile as large as the picture", {16000, 16000, 16, 4, 0, 16000}, true, false},
      {"tiles larger than any picture", {64, 64, 8, 3, 0, 1u << 30}, true, false},
      {"wider than a side may be", {0x80000000u, 4, 8, 3, 4}, false, false},
      {"strips whose size overflows", {0x7FFFFFFFu, 0x7FFFFFFFu, 16, 4, 0x7FFFFFFFu}, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMemorySource Source(WriteDeclared(C.Shape));
    if (!C.HeaderRead) {
      EXPECT_THROW(TTiffDecoder Decoder(Source), Exception);
      continue;
    }
    TTiffDecoder Decoder(Source);
    const TPictureHeader& Header = Decoder.Header();
    EXPECT_EQ(Header.Stored,
              (TSize{static_cast<int32_t>(C.Shape.Width), static_cast<int32_t>(C.Shape.Height)}));
    if (C.Accepted) {
      EXPECT_NO_THROW(CheckMemory(Header, MaxImageBytes)) << Header.WorkBytes;
      // Bounded by a few strips' rows, nowhere near a second picture.
      EXPECT_LT(Header.WorkBytes, int64_t{C.Shape.Width} * 4 * 1024) << Header.WorkBytes;
    } else {
      EXPECT_THROW(CheckMemory(Header, MaxImageBytes), Exception) << Header.WorkBytes;
    }
  }
}

TEST(TiffDecoder, ACancelStopsTheDecode) {
  enum class TWhen { BeforeTheFirstRows, AfterTheFirstStrip, WhileAStripIsRead };
  struct TCase {
    const char* Name;
    TWhen When;
    int Orientation;
  };
  const TCase Cases[] = {
      {"before the first rows", TWhen::BeforeTheFirstRows, 1},
      {"after the first strip", TWhen::AfterTheFirstStrip, 1},
      {"after the first strip, turned", TWhen::AfterTheFirstStrip, 6},
      {"while a strip is read", TWhen::WhileAStripIsRead, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TFileShape Shape = Strips(TKind::Rgb8, 5, COMPRESSION_ADOBE_DEFLATE, C.Orientation);
    // The source's flag is the one the viewer raises; the decoder looks at its own.
    TCancel SourceCancel;
    TCancel Cancel;
    TMemorySource Source(WriteTiff(Shape), &SourceCancel);
    TTiffDecoder Decoder(Source);
    TPixelBuffer Pixels = AllocateFor(Decoder);
    switch (C.When) {
      case TWhen::BeforeTheFirstRows:
        Cancel.Raise();
        break;
      case TWhen::AfterTheFirstStrip:
        EXPECT_EQ(Decoder.DecodeRows(Pixels, 1, Cancel), 5);
        Cancel.Raise();
        break;
      case TWhen::WhileAStripIsRead:
        SourceCancel.Raise();
        break;
    }
    EXPECT_THROW(Decoder.DecodeRows(Pixels, Shape.Height, Cancel), TCancelled);
  }
}

}  // namespace
}  // namespace orvi
