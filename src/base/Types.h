#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvi {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Right and bottom lie just outside the rectangle.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TSize&) const = default;
};

// Pixels ready to paint, four bytes each: blue, green, red, then alpha (premultiplied) or 0xFF,
// in memory order; rows Stride bytes apart. Owned by whoever hands them out.
struct TPixelView {
  const uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0;
  bool Alpha = false;
};

// Red in the lowest byte: 0x00BBGGRR.
using TColor = int32_t;
constexpr TColor clBlack = 0;
constexpr TColor clWhite = 0xFFFFFF;

// A plain list of UTF-8 strings, unsorted, duplicates allowed.
using TStringList = std::vector<std::string>;

// Every failure the viewer raises; the message is UTF-8.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvi
