#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// AVIF pictures decoded with libavif, read through the byte source as libavif asks for each
// part; a sequence of pictures plays as a moving picture, each frame converted as the first. The
// header gives the picture as stored and the turn and mirror of its irot and imir boxes as the
// orientation; a clean aperture is not applied. libavif cannot stop part-way through the AV1
// decode: the cancel flag is looked at before and after it, and between bands of rows while they
// are converted to RGB straight into the paint memory (upright) or through a band of rows (turned).
class TAvifDecoder : public IPictureDecoder {
 public:
  // Reads the container's boxes; throws Exception for data libavif cannot read or a picture past
  // its size limits.
  explicit TAvifDecoder(IByteSource& Bytes);
  ~TAvifDecoder() override;
  TAvifDecoder(const TAvifDecoder&) = delete;
  TAvifDecoder& operator=(const TAvifDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FDelay; }

  struct TState;

 private:
  void Decode(const TCancel& Cancel);
  void CheckFrame();
  void ConvertBand(const TPixelBuffer& Target, int32_t First, int32_t Last);

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  int32_t FRowsDone = 0;
  int32_t FDelay = 0;
};

}  // namespace orvi
