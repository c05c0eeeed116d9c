#pragma once

#include <QColor>
#include <string>

namespace orvi::test {

// Writes a W x H picture filled with Color in Qt's format Format (e.g. "png", "jpeg").
void WritePicture(const std::string& FileName, const char* Format, int W, int H,
                  QColor Color = QColor(10, 200, 30));
// The bytes of a W x H picture in Format.
std::string PictureBytes(const char* Format, int W, int H, QColor Color = QColor(10, 200, 30));
// A 1 x 1 GIF (Qt writes no GIF files).
std::string TinyGif();
// A PNG that declares W x H pixels and holds no image data.
std::string PngHeaderOnly(uint32_t W, uint32_t H);

}  // namespace orvi::test

namespace orvi::test {

// A GIF whose screen and image claim W x H pixels, with one tiny data block.
std::string GifClaiming(uint16_t W, uint16_t H);
// A little-endian TIFF whose first directory lies past the end of the file.
std::string TiffWithOffsetPastEnd();

}  // namespace orvi::test
