#pragma once

#include <cstdint>
#include <vector>

#include "pictures/PixelBuffer.h"

namespace orvi {

// What becomes of a frame's rectangle before the frame after it is drawn.
enum class TDisposal : uint8_t {
  // Left as drawn.
  Keep,
  // Cleared to transparent.
  Background,
  // Put back as it was before the frame.
  Previous,
};

// How a frame's pixels meet those beneath.
enum class TBlend : uint8_t {
  // In their place.
  Source,
  // Alpha blended over them: a transparent pixel leaves the one beneath.
  Over,
};

// The picture a moving picture's frames (GIF, APNG) are drawn onto one after another, straight
// alpha, in memory of its own.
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
  // that part of each row (four bytes a pixel, as the screen's), Stride bytes apart.
  void Draw(int32_t First, int32_t Count, const uint8_t* Pixels, int64_t Stride, TBlend Blend);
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
