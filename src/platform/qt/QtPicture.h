#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "platform/qt/PictureDecoder.h"
#include "viewer/Platform.h"

namespace orvi {

class ReadAhead;

// A picture decoded by Qt's image readers, the decoder chosen by the file's ending; taken from
// the read-ahead when it holds the file unchanged.
class QtPicture : public IPicture {
 public:
  explicit QtPicture(ReadAhead* Cache = nullptr) : FReadAhead(Cache) {}
  void LoadFromFile(const std::string& FileName) override;
  int32_t Width() const override { return FImage.width(); }
  int32_t Height() const override { return FImage.height(); }
  void PrepareBitmap() override;
  const QImage& Image() const { return FImage; }
  // The whole picture smoothly scaled to Size, made once and kept while Size stays.
  const QImage& Fitted(QSize Size);

 private:
  ReadAhead* FReadAhead;
  QImage FImage;
  QImage FFitted;
};

// Pictures up to 16384 x 16384 at four bytes a pixel; larger ones fail instead of exhausting
// memory.
constexpr qint64 MaxImageBytes = qint64{1} << 30;

// Checks the memory the picture needs, then decodes the whole of it, ready to paint but for the
// premultiplication of a picture with alpha.
QImage DecodeWhole(IPictureDecoder& Decoder, qint64 MaxBytes, const TCancel& Cancel);

// Decodes a picture file as the viewer shows it: the decoder by its ending (by its content when
// it has none), oriented upright. Throws Exception for anything it cannot show, for a picture
// whose pixels would take more than MaxBytes, and TCancelled once Cancel is raised.
QImage DecodePicture(const std::string& FileName, qint64 MaxBytes, const TCancel& Cancel = {});

// The same, for the pictures whose decoder needs none of Qt's plugins, so that it may run while
// the toolkit is still starting (Qt's plugin loader is not safe then); nothing for the others.
std::optional<QImage> DecodeWithoutPlugins(const std::string& FileName, qint64 MaxBytes);

// The whole of Image reduced (or enlarged) to Size, averaging the pixels each one covers.
QImage ScaledSmoothly(const QImage& Image, QSize Size);

// Converts, at most once, to the format that paints fastest.
void PrepareForPaint(QImage& Image);

}  // namespace orvi
