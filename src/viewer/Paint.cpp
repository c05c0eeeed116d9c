/*
 * Draws one frame of the viewer's window: background, then picture, then text on top. FormPaint
 * bounds the scroll offsets before it derives any rectangle from them. View mode 2 centres the
 * whole picture; the other modes copy pixels one to one from the scroll offsets.
 */
#include <algorithm>

#include "viewer/MainUnit.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

int32_t MinSum(int32_t A, int32_t B, int32_t Limit) {
  // Adds in 64 bits, so a large sum meets Limit instead of overflowing.
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(A) + B, Limit));
}

}  // namespace

void TMainForm::ClampScroll() {
  ScrollX = ClampOffset(ScrollX, Picture->Width(), Window.Width());
  ScrollY = ClampOffset(ScrollY, Picture->Height(), Window.Height());
}

std::string TMainForm::OverlayText() const {
  if (!ShowInfo) return ErrorText + LineBreak;
  return std::to_string(static_cast<int64_t>(FileIndex) + 1) + " / " +
         std::to_string(FileList ? FileList->size() : 0) + LineBreak + ErrorText + LineBreak +
         InfoText;
}

void TMainForm::FormPaint() {
  ICanvas& Canvas = Window.Canvas();
  const int32_t W = Window.Width();
  const int32_t H = Window.Height();
  Canvas.Clear();
  // A picture whose shown part is still decoding is painted once it is there; until then the
  // window shows its background, and never waits for the decode.
  if (Picture && Picture->Ready()) {
    ClampScroll();
    const int32_t PW = Picture->Width();
    const int32_t PH = Picture->Height();
    Picture->PrepareBitmap();
    if (ViewMode == 2) {
      const TSize Fit = FitSize(PW, PH, W, H);
      const int32_t Left = HalfTowardZero(static_cast<int64_t>(W) - Fit.Width);
      const int32_t Top = HalfTowardZero(static_cast<int64_t>(H) - Fit.Height);
      Picture->DrawFitted(Canvas, {Left, Top, MinSum(Left, Fit.Width, INT32_MAX),
                                   MinSum(Top, Fit.Height, INT32_MAX)});
    } else {
      // A 500 wide picture in an 800 wide window has ScrollX 0, so Right is 500 and the background
      // stays beside it.
      const int32_t Right = std::min(W, MinSum(ScrollX, W, PW) - ScrollX);
      const int32_t Bottom = std::min(H, MinSum(ScrollY, H, PH) - ScrollY);
      Picture->DrawActualSize(Canvas, {0, 0, Right, Bottom}, {ScrollX, ScrollY});
    }
  }
  Canvas.SetFontColor(clBlack);
  const std::string Text = OverlayText();
  const TRect Whole{0, 0, W, H};
  for (int32_t Y = 0; Y <= 2; ++Y) {
    for (int32_t X = 0; X <= 2; ++X) Canvas.TextRect(Whole, X, Y, Text);
  }
  // White goes last: it covers the black copy at 0,0 and leaves the shifted ones as an edge right
  // and below.
  Canvas.SetFontColor(clWhite);
  Canvas.TextRect(Whole, 0, 0, Text);
}

}  // namespace orvi
