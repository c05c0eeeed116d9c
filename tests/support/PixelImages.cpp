/*
 * Copies pictures between the viewer's pixel buffers and Qt images, in both directions. The two
 * format mappings agree on the three shared formats, so such pixels pass through unconverted.
 */
#include "support/PixelImages.h"

#include <cstring>

namespace orvi::test {
namespace {

QImage::Format ImageFormatOf(TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::Rgb32:
      return QImage::Format_RGB32;
    case TPixelFormat::Argb32:
      return QImage::Format_ARGB32;
    case TPixelFormat::Argb32Premultiplied:
      return QImage::Format_ARGB32_Premultiplied;
  }
  // Reached only by a value outside the three enumerators.
  return QImage::Format_Invalid;
}

TPixelFormat PixelFormatOf(QImage::Format Format) {
  switch (Format) {
    case QImage::Format_RGB32:
      return TPixelFormat::Rgb32;
    case QImage::Format_ARGB32_Premultiplied:
      return TPixelFormat::Argb32Premultiplied;
    default:
      return TPixelFormat::Argb32;
  }
}

}  // namespace

QImage AsImage(const TPixelBuffer& Pixels) {
  if (Pixels.IsNull()) return {};
  // This image only borrows the buffer's memory; the deep copy returned below lets the result
  // outlive Pixels.
  const QImage Over(Pixels.Bits(), Pixels.Width(), Pixels.Height(),
                    static_cast<qsizetype>(Pixels.Stride()), ImageFormatOf(Pixels.Format()));
  return Over.copy();
}

TPixelBuffer PixelsOf(const QImage& Image) {
  const TPixelFormat Format = PixelFormatOf(Image.format());
  // After this both sides hold four bytes a pixel, which the raw row copy below relies on.
  const QImage Source = Image.convertToFormat(ImageFormatOf(Format));
  TPixelBuffer Pixels = AllocatePixels({Source.width(), Source.height()}, Format, HeapPixels);
  for (int32_t Y = 0; Y < Pixels.Height(); ++Y) {
    std::memcpy(Pixels.Row(Y), Source.constScanLine(Y), static_cast<size_t>(Pixels.Stride()));
  }
  return Pixels;
}

}  // namespace orvi::test
