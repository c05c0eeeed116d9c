#pragma once

#include <string>

namespace orvi::bench {

// The pictures the figures are taken on, written once into the temporary folder.
enum class TKind {
  FineJpeg6000,
  SmoothJpeg6000,
  Jpeg1920,
  Png4000,
  Heic4000,
  Avif4000,
  // Just the window's size: what a large picture's first paint is held against.
  Jpeg1280
};

// HEVC or AV1 in a HEIF container: read by libheif rather than by Qt.
bool IsHeif(TKind Kind);

const char* KindName(TKind Kind);
// The picture of that kind; Variant 1 is a second picture of the same size and kind.
const std::string& BenchPicture(TKind Kind, int Variant = 0);
// A folder of 20,000 pictures and 2,000 shortcuts; the first picture's name.
const std::string& HugeFolderPicture();

}  // namespace orvi::bench
