#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// JPEG XL pictures decoded with libjxl, as stored, then turned by the file's orientation while
// they are copied into paint memory; an animation's frames come one by one, each whole as libjxl
// draws it over the frames before. The file is fed to libjxl in pieces, the cancel flag looked at
// between them; every allocation libjxl makes is counted against a budget set from the header's
// size.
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
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FDelay; }

  struct TState;

 private:
  void ReadHeader();
  bool Decode(const TPixelBuffer& Into, const TCancel& Cancel);
  void Rewind();
  void PutRows(const TPixelBuffer& Target, const TPixelBuffer& Rows, int32_t First, int32_t Last,
               const TCancel& Cancel) const;

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  int32_t FRowsDone = 0;
  int32_t FDelay = 0;
};

}  // namespace orvi
