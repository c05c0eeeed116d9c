#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/Types.h"

namespace orvi {

// Raised by the thread that no longer needs a decode; the decode looks at it between bands.
using TCancelFlag = std::atomic<bool>;

// Thrown out of a decode whose flag was raised.
struct TDecodeCancelled {};

// Pixels in our own memory, four bytes each in the order TPixelView names, rows packed.
struct TBgraImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // Premultiplied alpha; without it the fourth byte is 0xFF.
  bool Alpha = false;
  std::vector<uint8_t> Bits;

  bool Empty() const { return Width <= 0 || Height <= 0; }
  int64_t Stride() const { return int64_t{Width} * 4; }
  TPixelView View() const { return {Bits.data(), Width, Height, Stride(), Alpha}; }
};

// A blank image of Size, its memory asked for whole; throws std::bad_alloc when there is none.
TBgraImage AllocateImage(TSize Size, bool Alpha);

// The whole of Source made Size: each pixel the average of the source pixels it covers when
// reducing, blended between the nearest ones when enlarging. Premultiplied pixels average right.
TBgraImage ScaledSmoothly(const TBgraImage& Source, TSize Size,
                          const TCancelFlag* Cancel = nullptr);

}  // namespace orvi
