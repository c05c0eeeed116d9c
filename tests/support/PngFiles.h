#pragma once

#include <QImage>
#include <string>

namespace orvi::test {

struct TPngOptions {
  bool Alpha = false;
  bool Interlaced = false;
  // Writes a gAMA chunk of this gamma when above zero.
  double Gamma = 0;
  // Marks this colour transparent with a tRNS chunk (RGB only) when set.
  bool TransparentColour = false;
  int BitDepth = 8;
  // Writes an iCCP chunk holding this ICC profile when not empty.
  std::string IccProfile = {};
};

// Image written by libpng as an RGB or RGBA PNG, in the ways Qt's writer does not offer.
std::string PngOf(const QImage& Image, const TPngOptions& Options);

}  // namespace orvi::test
