/*
 * Works out where one stored pixel lands by mirroring and swapping coordinates, without checking
 * ranges.
 */
#include "pictures/Orientation.h"

namespace orvi {

TShownPosition ShownPosition(int64_t X, int64_t Y, int64_t Width, int64_t Height, int Orientation) {
  const int64_t MirrorX = Width - 1 - X;
  const int64_t MirrorY = Height - 1 - Y;
  switch (Orientation) {
    case 2:
      return {MirrorX, Y};
    case 3:
      return {MirrorX, MirrorY};
    case 4:
      return {X, MirrorY};
    // From 5 on the axes swap: with 6, (0, 0) of a 4 x 3 picture lands at (2, 0).
    case 5:
      return {Y, X};
    case 6:
      return {MirrorY, X};
    case 7:
      return {MirrorY, MirrorX};
    case 8:
      return {Y, MirrorX};
    default:
      return {X, Y};
  }
}

}  // namespace orvi
