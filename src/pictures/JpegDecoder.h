#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pictures/PictureDecoder.h"

namespace orvi {

class TCmykToSrgb;

// JPEGs decoded with libjpeg straight into paint memory, turned by their EXIF orientation while
// the rows are written: the same pixels Qt's reader gives, without any of Qt's plugins, so it
// may run before the toolkit is up. CMYK pictures are converted to sRGB as their rows come, the
// inks taken as inverted behind Adobe's marker. An embedded profile for other colours than the
// picture's is ignored. Progressive pictures with more scans than any encoder writes fail as
// damaged.
class TJpegDecoder : public IPictureDecoder {
 public:
  // Reads the header; throws Exception for data libjpeg cannot read.
  explicit TJpegDecoder(IByteSource& Bytes);
  ~TJpegDecoder() override;
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  // False for the pictures left to Qt's reader: colour spaces beyond grey, RGB and CMYK, and
  // EXIF blocks libexif cannot read.
  bool Ours() const { return FOurs; }
  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;

  struct TState;

 private:
  [[noreturn]] void Fail();

  std::unique_ptr<TState> FState;
  TPictureHeader FHeader;
  bool FOurs = false;
  bool FStarted = false;
  // For a CMYK picture, its profile (empty when it embeds none for CMYK) and its conversion, made
  // when the decode starts.
  bool FCmyk = false;
  std::string FCmykProfile;
  std::unique_ptr<TCmykToSrgb> FCmykToSrgb;
  // Rows of a turned picture on their way into place.
  std::vector<uint8_t> FBatch;
};

}  // namespace orvi
