/*
 * Builds JPEG files in memory for tests, as byte strings. Plain pictures go through Qt's writer
 * and CMYK ones through libjpeg. The With functions then insert marker segments right after the
 * two-byte start marker, or patch the frame header, and leave the compressed data as it was, so
 * they can be chained.
 */
#include "support/JpegFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// jpeglib.h needs the standard I/O declarations before it.
#include <jpeglib.h>

namespace orvi::test {
namespace {

std::string Bytes16(uint16_t V, bool BigEndian) {
  const auto High = static_cast<char>(V >> 8);
  const auto Low = static_cast<char>(V & 0xFF);
  // 0x0112 becomes 01 12 with BigEndian, 12 01 without.
  return BigEndian ? std::string{High, Low} : std::string{Low, High};
}

std::string Bytes32(uint32_t V, bool BigEndian) {
  const std::string High = Bytes16(static_cast<uint16_t>(V >> 16), BigEndian);
  const std::string Low = Bytes16(static_cast<uint16_t>(V & 0xFFFF), BigEndian);
  return BigEndian ? High + Low : Low + High;
}

}  // namespace

QImage Detailed(int W, int H) {
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      // The masks keep each channel within 0 to 255: X 10, Y 20 gives red 130, green 200, blue
      // 150.
      Image.setPixel(X, Y, qRgb((X * 7 + Y * 3) & 0xFF, (X * Y) & 0xFF, ((X ^ Y) * 5) & 0xFF));
    }
  }
  return Image;
}

std::string JpegOf(const QImage& Image, bool Progressive) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, "jpeg");
  Writer.setProgressiveScanWrite(Progressive);
  if (!Writer.write(Image)) throw std::runtime_error("cannot write a JPEG");
  return Bytes.toStdString();
}

std::string WithExifOrientation(const std::string& Jpeg, uint16_t Orientation, bool BigEndian) {
  // The offset 8 points just past the header of 2 + 2 + 4 bytes, to a directory with one entry.
  // The 16-bit orientation comes first in its four-byte value field in either byte order, so the
  // two zero bytes follow it.
  const std::string Tiff = std::string(BigEndian ? "MM" : "II") + Bytes16(42, BigEndian) +
                           Bytes32(8, BigEndian) + Bytes16(1, BigEndian) +
                           Bytes16(0x0112, BigEndian) + Bytes16(3, BigEndian) +
                           Bytes32(1, BigEndian) + Bytes16(Orientation, BigEndian) +
                           std::string(2, '\0') + Bytes32(0, BigEndian);
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  const std::string Body = std::string("Exif\0\0", 6) + Tiff;
  // The length counts its own two bytes but not the marker: 6 + 26 bytes of body give 34. It is
  // big-endian even when the TIFF part is not.
  const std::string Segment =
      std::string("\xFF\xE1", 2) + Bytes16(static_cast<uint16_t>(Body.size() + 2), true) + Body;
  return Jpeg.substr(0, 2) + Segment + Jpeg.substr(2);
}

std::string IccMarker(const std::string& Piece, int Sequence, int Count) {
  const std::string Body = std::string("ICC_PROFILE\0", 12) + static_cast<char>(Sequence) +
                           static_cast<char>(Count) + Piece;
  // With 14 bytes before the piece and 2 for the length, a piece may have at most 65519 bytes.
  if (Body.size() + 2 > 0xFFFF) throw std::runtime_error("an ICC piece too large for a marker");
  return std::string("\xFF\xE2", 2) + Bytes16(static_cast<uint16_t>(Body.size() + 2), true) + Body;
}

std::string WithMarkers(const std::string& Jpeg, const std::string& Markers) {
  return Jpeg.substr(0, 2) + Markers + Jpeg.substr(2);
}

std::string WithIccProfile(const std::string& Jpeg, const std::string& Profile, size_t ChunkBytes,
                           bool Reversed) {
  // Rounds up: 10 bytes in chunks of 4 make 3 pieces, the last of 2 bytes. ChunkBytes must not be
  // 0; an empty profile adds no marker.
  const size_t Count = (Profile.size() + ChunkBytes - 1) / ChunkBytes;
  std::string Markers;
  for (size_t I = 0; I < Count; ++I) {
    const std::string Marker = IccMarker(Profile.substr(I * ChunkBytes, ChunkBytes),
                                         static_cast<int>(I + 1), static_cast<int>(Count));
    // Reversing changes only the order in the file; each piece keeps its number, so a reader has
    // to sort by it.
    Markers = Reversed ? Marker + Markers : Markers + Marker;
  }
  return WithMarkers(Jpeg, Markers);
}

std::string WithFrameSize(const std::string& Jpeg, uint16_t W, uint16_t H) {
  const size_t Frame = Jpeg.find("\xFF\xC0");
  if (Frame == std::string::npos) throw std::runtime_error("no baseline frame header");
  std::string Patched = Jpeg;
  // Skips marker, length and precision (2 + 2 + 1 bytes) to the height, which precedes the width.
  // Only the declared size changes.
  Patched.replace(Frame + 5, 4, Bytes16(H, true) + Bytes16(W, true));
  return Patched;
}

std::string CmykJpegOf(const std::vector<uint8_t>& Inks, int W, int H, bool Adobe) {
  if (Inks.size() != static_cast<size_t>(W) * H * 4) throw std::runtime_error("four inks a pixel");
  jpeg_compress_struct Info{};
  jpeg_error_mgr Errors{};
  Info.err = jpeg_std_error(&Errors);
  jpeg_create_compress(&Info);
  // Starting from null makes libjpeg allocate the buffer; the caller owns it, hence the free after
  // the copy.
  unsigned char* Out = nullptr;
  unsigned long Size = 0;
  jpeg_mem_dest(&Info, &Out, &Size);
  Info.image_width = static_cast<JDIMENSION>(W);
  Info.image_height = static_cast<JDIMENSION>(H);
  Info.input_components = 4;
  Info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, 100, TRUE);
  // Must follow jpeg_set_defaults, which turns this marker on for CMYK.
  Info.write_Adobe_marker = Adobe ? TRUE : FALSE;
  jpeg_start_compress(&Info, TRUE);
  std::vector<JSAMPLE> Row(static_cast<size_t>(W) * 4);
  while (Info.next_scanline < Info.image_height) {
    const size_t First = static_cast<size_t>(Info.next_scanline) * Row.size();
    for (size_t K = 0; K < Row.size(); ++K) {
      // Files with the Adobe marker hold inks inverted: full ink 255 is written as 0.
      Row[K] = static_cast<JSAMPLE>(Adobe ? 255 - Inks[First + K] : Inks[First + K]);
    }
    JSAMPROW Rows[] = {Row.data()};
    jpeg_write_scanlines(&Info, Rows, 1);
  }
  // Flushes the last bytes and sets Out and Size, so both are read only after it.
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::string Bytes(reinterpret_cast<const char*>(Out), Size);
  free(Out);
  return Bytes;
}

std::string CmykJpeg(int W, int H) {
  std::vector<uint8_t> Inks(static_cast<size_t>(W) * H * 4, 0);
  // Fills the second of each pixel's four inks: one pixel is 0, 255, 0, 0.
  for (size_t I = 1; I < Inks.size(); I += 4) Inks[I] = 255;
  return CmykJpegOf(Inks, W, H, true);
}

}  // namespace orvi::test
