#pragma once

#include <QImage>
#include <cstdint>
#include <string>

namespace orvi::test {

// A picture with detail in every channel, so that any difference in decoding shows.
QImage Detailed(int W, int H);
// Image as a JPEG written by Qt; Progressive asks for a progressive one.
std::string JpegOf(const QImage& Image, bool Progressive = false);
// Jpeg with an EXIF block placed after its start marker whose main directory holds Orientation,
// written in big-endian (Motorola) or little-endian (Intel) order.
std::string WithExifOrientation(const std::string& Jpeg, uint16_t Orientation, bool BigEndian);
// Jpeg with the size in its frame header replaced.
std::string WithFrameSize(const std::string& Jpeg, uint16_t W, uint16_t H);
// A W x H CMYK JPEG, as print software writes them.
std::string CmykJpeg(int W, int H);

}  // namespace orvi::test
