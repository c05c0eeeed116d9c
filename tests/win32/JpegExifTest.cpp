/*
 * Checks that JpegExifOrientation finds the orientation in the first bytes of a JPEG and answers
 * 1, upright, when it cannot. Tiff builds a block with one entry, JpegWithExif wraps it in JPEG
 * markers, and the table varies or damages the result row by row.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/JpegExif.h"

namespace orvi::test {
namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string Out;
  for (const int V : Values) Out += static_cast<char>(V);
  return Out;
}

// A JPEG start, an APP1 segment holding "Exif" and Tiff, then the start of a scan.
std::string JpegWithExif(const std::string& Tiff) {
  // The explicit 6 keeps the two zero bytes, at which a plain literal would end.
  const std::string Payload = std::string("Exif\0\0", 6) + Tiff;
  // The length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored high byte
  // first whatever the TIFF order.
  const size_t Length = Payload.size() + 2;
  return Bytes({0xFF, 0xD8, 0xFF, 0xE1, static_cast<int>(Length >> 8),
                static_cast<int>(Length & 0xFF)}) +
         Payload + Bytes({0xFF, 0xDA, 0x00, 0x02});
}

// One IFD entry: tag, type, count, value, in the byte order of the header.
std::string Tiff(bool BigEndian, int Tag, int Type, int Count, int Value, int Entries = 1) {
  auto U16 = [&](int V) {
    return BigEndian ? Bytes({V >> 8, V & 0xFF}) : Bytes({V & 0xFF, V >> 8});
  };
  // The value fills the low half alone, so it must stay below 65536.
  auto U32 = [&](int V) { return BigEndian ? U16(0) + U16(V) : U16(V) + U16(0); };
  return (BigEndian ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4)) + U32(8) +
         U16(Entries) + U16(Tag) + U16(Type) + U32(Count) + U16(Value) + U16(0) + U32(0);
}

struct TExifCase {
  const char* What;
  std::string Head;
  int Orientation;
};

class JpegExifTest : public ::testing::TestWithParam<TExifCase> {};

TEST_P(JpegExifTest, OrientationOrUpright) {
  EXPECT_EQ(JpegExifOrientation(GetParam().Head), GetParam().Orientation) << GetParam().What;
}

// Cut at 30 bytes, the entry keeps its tag, type and count but loses its value, which starts at
// offset 30. With 5000 entries claimed, the first is still whole, so 6 is found. A little-endian
// LONG of 6 begins with the same bytes as a SHORT, so the type has to be checked.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegExifTest,
    ::testing::Values(
        TExifCase{"little-endian", JpegWithExif(Tiff(false, 274, 3, 1, 6)), 6},
        TExifCase{"big-endian", JpegWithExif(Tiff(true, 274, 3, 1, 8)), 8},
        TExifCase{"after a JFIF segment",
                  Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00}) +
                      JpegWithExif(Tiff(false, 274, 3, 1, 3)).substr(2),
                  3},
        TExifCase{"another tag", JpegWithExif(Tiff(false, 275, 3, 1, 6)), 1},
        TExifCase{"out of range", JpegWithExif(Tiff(false, 274, 3, 1, 9)), 1},
        TExifCase{"not a SHORT", JpegWithExif(Tiff(false, 274, 4, 1, 6)), 1},
        TExifCase{"entry count past the end", JpegWithExif(Tiff(false, 274, 3, 1, 6, 5000)), 6},
        TExifCase{"cut inside the entry", JpegWithExif(Tiff(false, 274, 3, 1, 6)).substr(0, 30), 1},
        TExifCase{"segment longer than the bytes",
                  Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}) + "Exif", 1},
        TExifCase{"zero segment length", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00}), 1},
        TExifCase{"no JPEG", Tiff(false, 274, 3, 1, 6), 1}, TExifCase{"empty", "", 1}));

}  // namespace
}  // namespace orvi::test
