#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvi {

// The most of a JPEG file the EXIF orientation is looked for in: the segments before its EXIF
// block (a JFIF header, a thumbnail) are at most 64 KiB each.
constexpr size_t JpegHeadBytes = size_t{192} << 10;

// The EXIF orientation (1 to 8) in the first EXIF block of a JPEG file's first bytes; 1 when
// there is none, or anything on the way to it is damaged. Reads nothing outside Head.
int JpegExifOrientation(std::string_view Head);

// The first JpegHeadBytes bytes of a file, fewer when it is shorter; empty when it cannot be read.
std::string ReadJpegHead(const std::string& FileName);

}  // namespace orvi
