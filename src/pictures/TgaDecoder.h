#pragma once

#include <vector>

#include "pictures/PictureDecoder.h"
#include "pictures/TgaFormat.h"

namespace orvi {

// TGA pictures, uncompressed or run-length encoded: grey, colour-mapped and true colour of 15,
// 16, 24 and 32 bits, turned by the corner their rows start from. Needs none of Qt's plugins.
// A file cut short shows as far as it goes, the rest black (clear, with alpha); a packet that
// goes past the picture's end is cut there; a colour index outside the map fails as damaged.
class TTgaDecoder : public IPictureDecoder {
 public:
  // Reads the header and the colour map; throws Exception for a file that is no TGA it reads.
  explicit TTgaDecoder(IByteSource& Bytes);

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  // Mirrored rows still come top row first.
  bool RowsInOrder() const override { return FHeader.Orientation <= 2; }

 private:
  void DecodeRow(TPixel* Out);
  void TakePixels(TPixel* Out, int Count);
  bool NextPacket();
  TPixel Colour(const uint8_t* Pixel) const;
  size_t Take(uint8_t* Into, size_t Count);

  IByteSource& FBytes;
  TTgaFormat FFormat;
  TPictureHeader FHeader;
  // What a pixel the file does not hold shows.
  TPixel FBlank = 0;
  int32_t FRowsDone = 0;
  // The packet being read: how many of its pixels are still to come, and for a run, its pixel.
  int FLeft = 0;
  bool FRun = false;
  TPixel FRunColour = 0;
  bool FEnded = false;
  // The file read in blocks, and the stored bytes of the pixels being decoded.
  std::vector<uint8_t> FBlock;
  size_t FAt = 0;
  size_t FEnd = 0;
  std::vector<uint8_t> FStored;
  // Rows of a turned picture on their way into place.
  std::vector<TPixel> FBatch;
};

}  // namespace orvi
