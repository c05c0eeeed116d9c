#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// PNGs of every kind (grey, palette, transparent colour, 16-bit, interlaced) decoded with libpng
// row by row straight into 8-bit paint memory: the same pixels Qt's reader gives, without any of
// Qt's plugins, so it may run before the toolkit is up. Text chunks are skipped unread.
class TPngDecoder : public IPictureDecoder {
 public:
  // Reads the header; throws Exception for data libpng cannot read.
  explicit TPngDecoder(IByteSource& Bytes);
  ~TPngDecoder() override;
  TPngDecoder(const TPngDecoder&) = delete;
  TPngDecoder& operator=(const TPngDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return !FInterlaced; }

  struct TState;

 private:
  [[noreturn]] void Fail();

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  bool FInterlaced = false;
  bool FEnded = false;
  int64_t FRowsRead = 0;
};

}  // namespace orvi
