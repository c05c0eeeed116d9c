#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// TIFF pictures decoded with libtiff: the first directory, whatever its samples (1 to 16 bits,
// palette, grey, RGB, CMYK, YCbCr, planes apart or together), made 8-bit by libtiff one strip
// or one row of tiles at a time and turned by the file's orientation while it is copied into
// paint memory. libtiff reads through the byte source, never a file name or a mapping; each of
// its allocations is capped, and its messages become the text of the Exception thrown.
class TTiffDecoder : public IPictureDecoder {
 public:
  // Reads the header and colour profile; throws Exception for data libtiff cannot read or a
  // picture whose size or layout no memory can hold.
  explicit TTiffDecoder(IByteSource& Bytes);
  ~TTiffDecoder() override;
  TTiffDecoder(const TTiffDecoder&) = delete;
  TTiffDecoder& operator=(const TTiffDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;

  struct TState;

 private:
  void ReadHeader();
  void StartDecode();
  // Whether rows are made in a band of their own and put in place from there.
  bool OwnBand() const;

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  // Stored rows libtiff hands over at once: a strip, or a row of tiles.
  int32_t FBandRows = 0;
  // Columns libtiff makes a band of: whole tiles, since its conversion of 16-bit grey misplaces
  // the rows of a tile cut by the picture's right edge.
  int64_t FBandWidth = 0;
  int32_t FRowsDone = 0;
};

}  // namespace orvi
