#include "platform/qt/QtPicture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/qt/DecoderRegistry.h"
#include "platform/qt/ReadAhead.h"

namespace orvi {

QImage DecodeWhole(IPictureDecoder& Decoder, qint64 MaxBytes, const TCancel& Cancel) {
  CheckMemory(Decoder.Header(), std::min(MaxBytes, MaxImageBytes));
  QImage Image = Decoder.Allocate();
  Decoder.DecodeRows(Image, Decoder.Header().Stored.height(), Cancel);
  return Image;
}

QImage DecodePicture(const std::string& FileName, qint64 MaxBytes, const TCancel& Cancel) {
  const TOpenPicture Open = OpenPicture(FileName, &Cancel, false);
  return DecodeWhole(*Open.Decoder, MaxBytes, Cancel);
}

std::optional<QImage> DecodeWithoutPlugins(const std::string& FileName, qint64 MaxBytes) {
  const TCancel Never;
  const TOpenPicture Open = OpenPicture(FileName, &Never, true);
  if (!Open.Decoder) return std::nullopt;
  return DecodeWhole(*Open.Decoder, MaxBytes, Never);
}

QImage ScaledSmoothly(const QImage& Image, QSize Size) {
  return Image.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PrepareForPaint(QImage& Image) {
  const QImage::Format Format = Image.format();
  if (Image.isNull() || Format == QImage::Format_RGB32 ||
      Format == QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  Image.convertTo(Image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_RGB32);
}

void QtPicture::LoadFromFile(const std::string& FileName) {
  FImage = QImage();
  FFitted = QImage();
  if (FReadAhead) {
    if (std::optional<ReadAhead::TDecoded> Ready = FReadAhead->Take(FileName)) {
      FImage = std::move(Ready->Image);
      FFitted = std::move(Ready->Fitted);
      return;
    }
  }
  FImage = DecodePicture(FileName, MaxImageBytes);
}

void QtPicture::PrepareBitmap() { PrepareForPaint(FImage); }

const QImage& QtPicture::Fitted(QSize Size) {
  if (FFitted.size() != Size) FFitted = ScaledSmoothly(FImage, Size);
  return FFitted;
}

}  // namespace orvi
