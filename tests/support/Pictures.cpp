/*
 * Builds small image files as byte strings for decoder tests. Ordinary pictures are filled with
 * one colour and encoded by Qt in memory; the PNG, GIF and TIFF oddities are put together byte by
 * byte, with Chunk adding the length and checksum a PNG chunk needs.
 */
#include "support/Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <stdexcept>

#include "support/TempDir.h"

namespace orvi::test {
namespace {

uint32_t Crc32(const std::string& Bytes) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (char B : Bytes) {
    Crc ^= static_cast<unsigned char>(B);
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in only for a set bit.
    for (int K = 0; K < 8; ++K) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
  }
  return ~Crc;
}

std::string BigEndian(uint32_t V) {
  return {static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8),
          static_cast<char>(V)};
}

// The length counts Data alone while the checksum covers Type as well; empty Data still gives 12
// bytes.
std::string Chunk(const std::string& Type, const std::string& Data) {
  const std::string Body = Type + Data;
  return BigEndian(static_cast<uint32_t>(Data.size())) + Body + BigEndian(Crc32(Body));
}

}  // namespace

std::string PictureBytes(const char* Format, int W, int H, QColor Color) {
  QImage Image(W, H, QImage::Format_RGB32);
  Image.fill(Color);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, Format);
  if (!Writer.write(Image))
    throw std::runtime_error("cannot write a picture as " + std::string(Format));
  return Bytes.toStdString();
}

void WritePicture(const std::string& FileName, const char* Format, int W, int H, QColor Color) {
  WriteFile(FileName, PictureBytes(Format, W, H, Color));
}

std::string TinyGif() {
  static const unsigned char Gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1, 0, 0x80, 0,
                                      0,   0xFF, 0,   0,   0,   0,   0, ',',  0, 0, 0,    0,
                                      1,   0,    1,   0,   0,   2,   2, 0x44, 1, 0, ';'};
  return std::string(reinterpret_cast<const char*>(Gif), sizeof Gif);
}

std::string PngHeaderOnly(uint32_t W, uint32_t H) {
  const std::string Ihdr = BigEndian(W) + BigEndian(H) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Ihdr) + Chunk("IEND", "");
}

}  // namespace orvi::test

namespace orvi::test {

std::string GifClaiming(uint16_t W, uint16_t H) {
  // GIF stores sizes low byte first: 300 becomes 0x2C 0x01.
  const std::string Size{static_cast<char>(W & 0xFF), static_cast<char>(W >> 8),
                         static_cast<char>(H & 0xFF), static_cast<char>(H >> 8)};
  return "GIF89a" + Size + std::string("\x00\x00\x00", 3) + "," + std::string(4, '\0') + Size +
         std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

// The last four of the eight bytes are the offset, 0x7FFFFF00 read low byte first, in a file of 12
// bytes.
std::string TiffWithOffsetPastEnd() { return std::string("II*\x00\x00\xff\xff\x7f", 8) + "tail"; }

}  // namespace orvi::test
