#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// JPEG XL pictures decoded with libjxl: the first frame of an animation, as stored, then turned
// by the file's orientation while it is copied into paint memory. The file is fed to libjxl in
// pieces, the cancel flag looked at between them; every allocation libjxl makes is counted
// against a budget set from the header's size.
class TJxlDecoder : public IPictureDecoder {
 public:
  // Reads the header and colour profile; throws Exception for data libjxl cannot read.
  explicit TJxlDecoder(IByteSource& Bytes);
  ~TJxlDecoder() override;
  TJxlDecoder(const TJxlDecoder&) = delete;
  TJxlDecoder& operator=(const TJxlDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

  struct TState;

 private:
  void ReadHeader();
  void Decode(const TPixelBuffer& Into, const TCancel& Cancel);

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  int32_t FRowsDone = 0;
};

}  // namespace orvi
