#pragma once

#include <jxl/encode.h>
#include <lcms2.h>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace orvi::test {

// Pictures of the newer formats made in the test, from Image (RGB32 or ARGB32).

// Qt's own writer ("webp", "tiff"); WebP at quality 100 is lossless.
std::string QtWritten(const QImage& Image, const char* Format);
// An uncompressed 24-bit TGA 2.0 stored bottom row first, as most writers store it.
std::string TgaOf(const QImage& Image);
// HEVC ("heic") or AV1 ("avif") in a HEIF container, lossy at high quality, with Icc if given.
std::string HeifOf(const QImage& Image, bool Av1, const QByteArray& Icc = {});
// Image's pixels as 8-bit red, green and blue, row by row, as the encoders take them.
std::vector<uint8_t> RgbBytesOf(const QImage& Image);
// The basic info of an 8-bit RGB JPEG XL of Size, stored losslessly, marked with Orientation.
JxlBasicInfo JxlInfoOf(QSize Size, int Orientation);
// Closes Encoder's input and gathers the file it makes.
std::string JxlEncoded(JxlEncoder* Encoder);
// A lossless JPEG XL whose stored picture is Image, marked with Orientation (1 to 8).
std::string JxlOf(const QImage& Image, int Orientation = 1, const QByteArray& Icc = {});

// Headers that claim Width x Height and hold nothing more.
std::string JxlHeaderClaiming(uint32_t Width, uint32_t Height);
std::string TgaHeaderClaiming(uint16_t Width, uint16_t Height);
std::string WebpHeaderClaiming(uint32_t Width, uint32_t Height);
// A real picture of Format whose size fields are changed to claim Width x Height.
std::string HeifClaiming(const std::string& Heif, uint32_t Width, uint32_t Height);
std::string TiffClaiming(const std::string& Tiff, uint32_t Width, uint32_t Height);

// A colour profile's bytes, as a camera or an editor embeds them; the profile is closed.
std::string SavedProfile(cmsHPROFILE Profile);
// A printer's CMYK profile: inks that are not the pure complements of red, green and blue and
// that spread on the paper (a dot gain), so that it gives other colours than the plain formula.
std::string PrinterCmykProfile();

// Png with Profile in an iCCP chunk after its header, whatever colours its pixels have.
std::string WithPngProfile(const std::string& Png, const std::string& Profile);

// Runs ImageMagick's convert with Arguments; throws with its message when it fails.
void RunConvert(const QStringList& Arguments);

}  // namespace orvi::test
