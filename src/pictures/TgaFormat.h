#pragma once

#include <cstdint>
#include <vector>

#include "pictures/ByteSource.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

// How a TGA file stores its picture, as its header and colour map tell.
struct TTgaFormat {
  enum class TKind { ColourMapped, TrueColour, Grey };
  TKind Kind = TKind::TrueColour;
  // Run-length encoded: packets of one pixel said again, or of pixels one after another.
  bool Rle = false;
  int Width = 0;
  int Height = 0;
  // Bits a stored pixel: a colour index of 8 or 16, grey of 8 (16 with alpha), true colour of
  // 15, 16, 24 or 32.
  int Depth = 0;
  int PixelBytes = 0;
  // Whether the pixels (or the colour map's entries) carry alpha.
  bool Alpha = false;
  // As EXIF's orientation, from the corner the stored rows start at.
  int Orientation = 1;
  // The colour map, from the index of its first entry.
  int FirstEntry = 0;
  std::vector<TPixel> Map;
};

// Reads the header, the identification field and the colour map, leaving Bytes at the first
// pixel. Throws Exception for a file that is no TGA of the kinds read, or is cut short before
// its pixels.
TTgaFormat ReadTgaFormat(IByteSource& Bytes);

// The colour of a true-colour pixel (or colour map entry) of Depth bits stored at Bytes: 15 and
// 16 bits hold five bits a colour, the 16th an alpha bit; 24 and 32 are blue, green, red and
// alpha. The alpha stored counts only with Alpha.
TPixel TgaColour(const uint8_t* Bytes, int Depth, bool Alpha);

}  // namespace orvi
