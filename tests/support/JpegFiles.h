#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace orvi::test {

// A picture with detail in every channel, so that any difference in decoding shows.
QImage Detailed(int W, int H);
// Image as a JPEG written by Qt; Progressive asks for a progressive one.
std::string JpegOf(const QImage& Image, bool Progressive = false);
// Jpeg with an EXIF block placed after its start marker whose main directory holds Orientation,
// written in big-endian (Motorola) or little-endian (Intel) order.
std::string WithExifOrientation(const std::string& Jpeg, uint16_t Orientation, bool BigEndian);
// Jpeg with Profile placed after its start marker in APP2 markers of at most ChunkBytes of the
// profile each, numbered as they belong; Reversed writes the last first.
std::string WithIccProfile(const std::string& Jpeg, const std::string& Profile,
                           size_t ChunkBytes = 65519, bool Reversed = false);
// One APP2 marker holding Piece as piece Sequence of Count of an ICC profile, numbered as given.
std::string IccMarker(const std::string& Piece, int Sequence, int Count);
// Jpeg with Markers placed after its start marker.
std::string WithMarkers(const std::string& Jpeg, const std::string& Markers);
// Jpeg with the size in its frame header replaced.
std::string WithFrameSize(const std::string& Jpeg, uint16_t W, uint16_t H);
// A W x H CMYK JPEG, as print software writes them.
std::string CmykJpeg(int W, int H);
// W x H CMYK pixels, four bytes each holding the inks (0 none, 255 full), as a JPEG of the best
// quality: as Adobe's programs write them, the inks stored inverted behind Adobe's marker, or
// plain, without it.
std::string CmykJpegOf(const std::vector<uint8_t>& Inks, int W, int H, bool Adobe);

}  // namespace orvi::test
