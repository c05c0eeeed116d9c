#pragma once

#include <wincodec.h>

#include <cstdint>
#include <vector>

#include "pictures/PixelBuffer.h"

namespace orvi {

// What becomes of a GIF frame's rectangle before the frame after it is drawn.
enum class TDisposal : uint8_t {
  // Left as drawn.
  Keep,
  // Cleared to transparent.
  Background,
  // Put back as it was before the frame.
  Previous,
};

// One GIF frame's place on the logical screen and how it is shown, from its metadata; a value
// the metadata lacks or WIC cannot read takes the GIF's own default.
struct TGifFrame {
  int32_t Left = 0;
  int32_t Top = 0;
  TDisposal Disposal = TDisposal::Keep;
  // Milliseconds.
  int32_t Delay = 0;
};

TGifFrame ReadGifFrame(IWICBitmapFrameDecode* Frame);

// The logical screen of a GIF; empty when its decoder tells none.
TSize ReadGifScreen(IWICBitmapDecoder* Decoder);

// How often the frames play again after their first time, from the NETSCAPE2.0 loop extension:
// none plays them once, a count of 0 has them play forever (PlaysForever).
int32_t ReadGifRepeats(IWICBitmapDecoder* Decoder);

// The logical screen a moving GIF's frames are drawn onto one after another, straight alpha, in
// memory of its own.
class TFrameCanvas {
 public:
  // The memory it takes for a screen of Size: the screen, and its pixels kept under a frame
  // disposed of to the previous ones.
  static int64_t WorkBytes(TSize Screen);

  explicit TFrameCanvas(TSize Screen) : FScreen(Screen) {}
  // The screen cleared to transparent, before the first frame.
  void Restart();
  // Starts a frame of Size at Left, Top: the frame before it is disposed of, and the part of the
  // new one that lies on the screen is returned (empty, Right <= Left or Bottom <= Top, when
  // none does).
  TRect Begin(int32_t Left, int32_t Top, TSize Size, TDisposal Disposal);
  // Rows First to First + Count of the screen, within the rectangle Begin returned: Pixels holds
  // that part of each row, Stride bytes apart. A transparent pixel leaves the one under it.
  void Draw(int32_t First, int32_t Count, const uint8_t* Pixels, int64_t Stride);
  // The screen's rows First to Last (exclusive) into the same rows of Target, of the screen's
  // size.
  void CopyRows(const TPixelBuffer& Target, int32_t First, int32_t Last) const;

 private:
  TPixel* Row(int32_t Y) { return FPixels.data() + static_cast<size_t>(Y) * FScreen.Width; }

  TSize FScreen;
  std::vector<TPixel> FPixels;
  // The frame drawn last, and how it goes.
  TRect FLast;
  TDisposal FLastDisposal = TDisposal::Keep;
  // The pixels under FLast before it was drawn, for Previous.
  std::vector<TPixel> FUnder;
};

}  // namespace orvi
