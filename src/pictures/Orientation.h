#pragma once

#include <cstdint>

namespace orvi {

struct TShownPosition {
  int64_t X = 0;
  int64_t Y = 0;
};

// Where the stored pixel (X, Y) of a Width x Height picture lands once its EXIF orientation
// (1 upright to 8) is applied; any other value leaves it where it is.
TShownPosition ShownPosition(int64_t X, int64_t Y, int64_t Width, int64_t Height, int Orientation);

}  // namespace orvi
