/*
 * Finds the EXIF orientation in the first bytes of a JPEG. JpegExifOrientation walks the segments
 * up to the first EXIF block and hands its TIFF data to TiffOrientation, which looks through the
 * first directory for the orientation tag. Offsets and lengths come from the file, so they are
 * checked against the bytes at hand, and damage gives 1, upright.
 */
#include "platform/win32/JpegExif.h"

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/win32/FileApiName.h"

namespace orvi {
namespace {

constexpr uint16_t OrientationTag = 274;
constexpr uint16_t ShortType = 3;

// Bounded reads of a TIFF block in the byte order its header names.
class TTiffBytes {
 public:
  TTiffBytes(std::string_view Bytes, bool BigEndian) : FBytes(Bytes), FBigEndian(BigEndian) {}
  std::optional<uint32_t> Read(size_t At, size_t Size) const {
    // At is compared first, so the subtraction cannot wrap, and no sum of At and Size can
    // overflow.
    if (At > FBytes.size() || FBytes.size() - At < Size) return std::nullopt;
    uint32_t Value = 0;
    for (size_t I = 0; I < Size; ++I) {
      // Takes the most significant byte first: the bytes 06 00 give 6 in little-endian order and
      // 0x0600 in big-endian.
      const auto Byte = static_cast<uint8_t>(FBytes[At + (FBigEndian ? I : Size - 1 - I)]);
      Value = (Value << 8) | Byte;
    }
    return Value;
  }

 private:
  std::string_view FBytes;
  bool FBigEndian;
};

int TiffOrientation(std::string_view Tiff) {
  if (Tiff.size() < 8) return 1;
  const bool BigEndian = Tiff.substr(0, 4) == std::string_view("MM\0\x2A", 4);
  if (!BigEndian && Tiff.substr(0, 4) != std::string_view("II\x2A\0", 4)) return 1;
  const TTiffBytes Bytes(Tiff, BigEndian);
  // The size check above guarantees these four bytes, so the optional holds a value.
  const uint32_t Ifd = *Bytes.Read(4, 4);
  const std::optional<uint32_t> Count = Bytes.Read(Ifd, 2);
  if (!Count) return 1;
  for (uint32_t I = 0; I < *Count; ++I) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts at 8
    // + 2 + 12 = 22.
    const size_t Entry = size_t{Ifd} + 2 + size_t{I} * 12;
    const std::optional<uint32_t> Tag = Bytes.Read(Entry, 2);
    if (!Tag) return 1;
    if (*Tag != OrientationTag) continue;
    // A single short fills the first two bytes of the four-byte value field in either byte order.
    const std::optional<uint32_t> Value = Bytes.Read(Entry + 8, 2);
    if (Bytes.Read(Entry + 2, 2) != ShortType || Bytes.Read(Entry + 4, 4) != 1u || !Value ||
        *Value < 1 || *Value > 8) {
      return 1;
    }
    return static_cast<int>(*Value);
  }
  return 1;
}

}  // namespace

int JpegExifOrientation(std::string_view Head) {
  if (Head.substr(0, 2) != "\xFF\xD8") return 1;
  size_t At = 2;
  // Each segment: FF, its marker, a big-endian length that counts itself.
  while (Head.size() - At >= 4 && static_cast<uint8_t>(Head[At]) == 0xFF) {
    const auto Marker = static_cast<uint8_t>(Head[At + 1]);
    // The frame or the scan begins: the EXIF block comes before both.
    if (Marker == 0xDA ||
        (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC)) {
      return 1;
    }
    const size_t Length =
        (static_cast<uint8_t>(Head[At + 2]) << 8) | static_cast<uint8_t>(Head[At + 3]);
    // A smaller length would make Length - 2 wrap around.
    if (Length < 2) return 1;
    // substr stops at the end of Head, so an EXIF block cut off there is still searched as far as
    // it goes.
    const std::string_view Body = Head.substr(At + 4, Length - 2);
    if (Marker == 0xE1 && Body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      return TiffOrientation(Body.substr(6));
    }
    At += 2 + Length;
    // Keeps At within Head, on which the subtraction in the loop condition relies.
    if (At > Head.size()) return 1;
  }
  return 1;
}

std::string ReadJpegHead(const std::string& FileName) {
  const HANDLE File = CreateFileW(FileApiName(FileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return {};
  std::string Head(JpegHeadBytes, '\0');
  size_t Got = 0;
  DWORD Read = 0;
  // A read may bring fewer bytes than asked for, so it is repeated until the buffer is full, the
  // file ends or a read fails.
  while (Got < Head.size() &&
         ReadFile(File, Head.data() + Got, static_cast<DWORD>(Head.size() - Got), &Read, nullptr) &&
         Read > 0) {
    Got += Read;
  }
  CloseHandle(File);
  Head.resize(Got);
  return Head;
}

}  // namespace orvi
