/*
 * Composes the frames of an animation on one lasting screen of pixels. Restart must come first, as
 * it gives the screen its memory; then a frame takes one Begin, its Draw calls, and CopyRows to
 * hand out the result. Begin carries the state between frames: it disposes of the last frame as
 * that frame asked, then remembers the new rectangle, which Draw relies on.
 */
#include "pictures/FrameCanvas.h"

#include <algorithm>
#include <cstring>

namespace orvi {
namespace {

bool IsEmpty(const TRect& Rect) { return Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top; }

// On a screen 40 wide, a frame at -10 of width 50 spans 0 to 40, and one at 100 becomes 40 to 40,
// which is empty.
int32_t Within(int64_t Value, int32_t Most) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, Most));
}

// Source over Under, both with straight alpha.
TPixel Over(TPixel Source, TPixel Under) {
  const uint32_t SourceAlpha = Source >> 24;
  const uint32_t UnderAlpha = Under >> 24;
  if (SourceAlpha == 0xFF || UnderAlpha == 0) return Source;
  if (SourceAlpha == 0) return Under;
  // Alphas scaled by 255 x 255.
  const uint32_t From = SourceAlpha * 255;
  // Total is above zero here, as SourceAlpha is. Source 200 at alpha 128 over an opaque 100 has
  // From 32640, Kept 32385 and Total 65025, giving 150 at alpha 255.
  const uint32_t Kept = (255 - SourceAlpha) * UnderAlpha;
  const uint32_t Total = From + Kept;
  TPixel Result = (Total + 127) / 255 << 24;
  for (int Shift = 0; Shift < 24; Shift += 8) {
    const uint32_t Mixed =
        ((Source >> Shift & 0xFF) * From + (Under >> Shift & 0xFF) * Kept + Total / 2) / Total;
    Result |= Mixed << Shift;
  }
  return Result;
}

}  // namespace

int64_t TFrameCanvas::WorkBytes(TSize Screen) {
  return 2 * int64_t{Screen.Width} * Screen.Height * int64_t{sizeof(TPixel)};
}

void TFrameCanvas::Restart() {
  FPixels.assign(static_cast<size_t>(FScreen.Width) * FScreen.Height, 0);
  FLast = {};
  FLastDisposal = TDisposal::Keep;
}

TRect TFrameCanvas::Begin(int32_t Left, int32_t Top, TSize Size, TDisposal Disposal) {
  const int32_t Width = FLast.Right - FLast.Left;
  if (!IsEmpty(FLast) && FLastDisposal == TDisposal::Background) {
    for (int32_t Y = FLast.Top; Y < FLast.Bottom; ++Y) std::fill_n(Row(Y) + FLast.Left, Width, 0);
  } else if (!IsEmpty(FLast) && FLastDisposal == TDisposal::Previous) {
    for (int32_t Y = FLast.Top; Y < FLast.Bottom; ++Y) {
      std::copy_n(FUnder.data() + static_cast<size_t>(Y - FLast.Top) * Width, Width,
                  Row(Y) + FLast.Left);
    }
  }
  // A damaged or hostile frame may lie partly or wholly off the screen.
  FLast = {Within(Left, FScreen.Width), Within(Top, FScreen.Height),
           Within(int64_t{Left} + Size.Width, FScreen.Width),
           Within(int64_t{Top} + Size.Height, FScreen.Height)};
  FLastDisposal = Disposal;
  // Saved only after the frame before is disposed of, so that what is put back later includes that
  // disposal.
  if (!IsEmpty(FLast) && Disposal == TDisposal::Previous) {
    const int32_t Kept = FLast.Right - FLast.Left;
    FUnder.resize(static_cast<size_t>(Kept) * (FLast.Bottom - FLast.Top));
    for (int32_t Y = FLast.Top; Y < FLast.Bottom; ++Y) {
      std::copy_n(Row(Y) + FLast.Left, Kept,
                  FUnder.data() + static_cast<size_t>(Y - FLast.Top) * Kept);
    }
  }
  return FLast;
}

void TFrameCanvas::Draw(int32_t First, int32_t Count, const uint8_t* Pixels, int64_t Stride,
                        TBlend Blend) {
  const int32_t Width = FLast.Right - FLast.Left;
  const int32_t Last = std::min(First + Count, FLast.Bottom);
  for (int32_t Y = std::max(First, FLast.Top); Y < Last; ++Y) {
    // Counted from First even when rows above the rectangle are skipped: with First 3 and Top 5,
    // drawing starts two strides in.
    const uint8_t* From = Pixels + (Y - First) * Stride;
    TPixel* Into = Row(Y) + FLast.Left;
    for (int32_t X = 0; X < Width; ++X) {
      TPixel Pixel;
      // Copied as bytes, since Pixels need not be aligned for a TPixel.
      std::memcpy(&Pixel, From + int64_t{X} * sizeof(TPixel), sizeof(TPixel));
      Into[X] = Blend == TBlend::Over ? Over(Pixel, Into[X]) : Pixel;
    }
  }
}

void TFrameCanvas::CopyRows(const TPixelBuffer& Target, int32_t First, int32_t Last) const {
  const size_t Width = static_cast<size_t>(FScreen.Width);
  for (int32_t Y = First; Y < Last; ++Y) {
    std::memcpy(Target.Row(Y), FPixels.data() + Y * Width, Width * sizeof(TPixel));
  }
}

}  // namespace orvi
