/*
 * Turns a decoder's rows into pixels ready to paint. DecodeWhole checks the memory, allocates,
 * decodes the rows, then runs FinishRows and FinishPicture; a caller that decodes piecemeal makes
 * those last two calls itself. FinishRows changes pixels in place but leaves the buffer's format
 * alone, so a row must pass through it once only, and FinishPicture must come after the last.
 */
#include "pictures/Decode.h"

#include <algorithm>

#include "pictures/Budget.h"

namespace orvi {
namespace {

TPixel Premultiplied(TPixel Pixel) {
  const uint32_t Alpha = Pixel >> 24;
  if (Alpha == 0xFF) return Pixel;
  // Channel x Alpha / 255, to the nearest.
  const auto Times = [Alpha](uint32_t Channel) {
    // For example, channel 200 at alpha 128 gives 25600, and (25600 + 100 + 128) >> 8 is 100.
    const uint32_t Product = Channel * Alpha;
    return (Product + (Product >> 8) + 0x80) >> 8;
  };
  return PixelOf(Times((Pixel >> 16) & 0xFF), Times((Pixel >> 8) & 0xFF), Times(Pixel & 0xFF),
                 Alpha);
}

void Premultiply(const TPixelBuffer& Rows) {
  for (int32_t Y = 0; Y < Rows.Height(); ++Y) {
    auto* Row = reinterpret_cast<TPixel*>(Rows.Row(Y));
    std::transform(Row, Row + Rows.Width(), Row, Premultiplied);
  }
}

}  // namespace

TPixelBuffer IPictureDecoder::Allocate(const TPixelAllocator& Allocate) {
  return AllocatePixels(Header().Shown(), Header().Format, Allocate, Header().Blank);
}

TPixelBuffer IPictureDecoder::AllocateFrame(const TPixelAllocator& Allocate) {
  return AllocatePixels(Header().Shown(), Header().Format, Allocate, true);
}

TPixelBuffer DecodeWhole(IPictureDecoder& Decoder, int64_t MaxBytes, const TCancel& Cancel,
                         const TPixelAllocator& Allocate) {
  // The caller can lower the limit but not lift it above MaxImageBytes.
  CheckMemory(Decoder.Header(), std::min(MaxBytes, MaxImageBytes));
  TPixelBuffer Image = Decoder.Allocate(Allocate);
  Decoder.DecodeRows(Image, Decoder.Header().Stored.Height, Cancel);
  // Read after the rows, as some readers find the profile only then.
  FinishRows(Image, 0, Image.Height(), TSrgbConversion(Decoder.Header().IccProfile, Image.Format()),
             Cancel);
  FinishPicture(Image);
  return Image;
}

void FinishRows(const TPixelBuffer& Image, int32_t First, int32_t Last,
                const TSrgbConversion& Conversion, const TCancel& Cancel) {
  if (Last <= First) return;
  const TPixelBuffer Rows = Image.Rows(First, Last);
  // Before any premultiplication: the colours as the file's profile means them.
  Conversion.Convert(Rows, Cancel);
  if (Rows.Format() == TPixelFormat::Argb32) Premultiply(Rows);
}

void FinishPicture(TPixelBuffer& Image) {
  // Were this done before the last rows, FinishRows would no longer see Argb32 and would leave
  // their colours unmultiplied.
  if (Image.Format() == TPixelFormat::Argb32) Image.Reinterpret(TPixelFormat::Argb32Premultiplied);
}

}  // namespace orvi
