#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

struct TApngStart;

// PNGs of every kind (grey, palette, transparent colour, 16-bit, interlaced) decoded with libpng
// row by row straight into 8-bit paint memory: the same pixels Qt's reader gives, without any of
// Qt's plugins, so it may run before the toolkit is up. Text chunks are skipped unread. An
// animated PNG's frames after the first are found as they are asked for, each read as a PNG of
// its own and drawn on a canvas of the whole picture.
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
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FDelay; }

  struct TState;
  struct TAnimation;

 private:
  [[noreturn]] void Fail();
  void StartAnimation(TApngStart Start);
  void DrawFrame(size_t Index, const TCancel& Cancel);

  std::unique_ptr<TState> FState;
  std::unique_ptr<TAnimation> FAnimation;
  int32_t FDelay = 0;
  TPictureHeader FHeader;
  bool FInterlaced = false;
  bool FEnded = false;
  int64_t FRowsRead = 0;
};

}  // namespace orvi
