#pragma once

#include <memory>

#include "pictures/PictureDecoder.h"

namespace orvi {

// HEIF pictures (.heic, .heif, .avif: HEVC or AV1 inside the same container) decoded with
// libheif. libheif turns, mirrors and crops them as the file says while it decodes, so the
// header gives the size as shown and orientation 1. Only the primary picture is shown. libheif
// cannot stop part-way: the cancel flag is looked at before the decode and while the rows are
// copied into paint memory.
class THeifDecoder : public IPictureDecoder {
 public:
  // Reads the container's boxes; throws Exception for data libheif cannot read or a picture
  // past libheif's size limit.
  explicit THeifDecoder(IByteSource& Bytes);
  ~THeifDecoder() override;
  THeifDecoder(const THeifDecoder&) = delete;
  THeifDecoder& operator=(const THeifDecoder&) = delete;

  // Loads libheif's codec plugins, which it otherwise loads on its first picture.
  static void LoadPlugins();

  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

  struct TState;

 private:
  void Decode(const TCancel& Cancel);

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  int32_t FRowsDone = 0;
};

}  // namespace orvi
