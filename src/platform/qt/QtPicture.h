#pragma once

#include <QImage>

#include "viewer/Platform.h"

namespace orvi {

// A picture decoded by Qt's image readers, the decoder chosen by the file's ending.
class QtPicture : public IPicture {
 public:
  void LoadFromFile(const std::string& FileName) override;
  int32_t Width() const override { return FImage.width(); }
  int32_t Height() const override { return FImage.height(); }
  void PrepareBitmap() override;
  const QImage& Image() const { return FImage; }

 private:
  QImage FImage;
};

// The Qt format name for a file's ending, compared ignoring case; empty when not accepted.
QByteArray DecoderForEnding(const std::string& Ending);

}  // namespace orvi
