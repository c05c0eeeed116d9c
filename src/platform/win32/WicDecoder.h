#pragma once

#include <wincodec.h>

#include <cstdint>
#include <string>

#include "pictures/Scaler.h"
#include "platform/win32/ComPtr.h"

namespace orvi {

// Pictures up to 16384 x 16384 at four bytes a pixel; larger ones fail instead of exhausting
// memory. A neighbour read ahead is bounded more tightly.
constexpr int64_t MaxImageBytes = int64_t{1} << 30;
constexpr int64_t MaxAheadBytes = int64_t{256} << 20;

// What a picture's header tells before any pixel is decoded.
struct TPictureHeader {
  // The picture as stored in the file, before its orientation is applied.
  TSize Stored;
  // EXIF orientation, 1 (upright) to 8.
  int Orientation = 1;
  // The memory the decode needs beside the shown picture's pixels.
  int64_t WorkBytes = 0;
  // The picture as shown: Stored, turned by Orientation.
  TSize Shown() const { return Orientation >= 5 ? TSize{Stored.Height, Stored.Width} : Stored; }
};

// Refuses, before anything is allocated, a picture whose pixels would take more than MaxBytes,
// or whose decode would need more than a quarter of that beside them and take the whole past
// 1.25 x MaxBytes.
void CheckMemory(const TPictureHeader& Header, int64_t MaxBytes);

// One picture file opened by the WIC decoder its ending names, its header read. COM must be
// started on the thread that makes and uses it. Throws Exception for a file that cannot be
// opened, an ending without a decoder, or data that decoder cannot read.
class TWicDecoder {
 public:
  explicit TWicDecoder(const std::string& FileName);
  const TPictureHeader& Header() const { return FHeader; }
  // The first frame, upright, in our own memory; throws Exception for damaged data or a picture
  // over MaxBytes, and TDecodeCancelled once Cancel is raised.
  TBgraImage Decode(int64_t MaxBytes, const TCancelFlag& Cancel);

 private:
  int ReadOrientation(const GUID& Container) const;

  std::string FFileName;
  TComPtr<IWICImagingFactory> FFactory;
  TComPtr<IWICBitmapDecoder> FDecoder;
  TComPtr<IWICBitmapFrameDecode> FFrame;
  TPictureHeader FHeader;
};

}  // namespace orvi
