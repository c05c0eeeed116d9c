#pragma once

#include <wincodec.h>

#include <cstdint>
#include <vector>

#include "pictures/FrameCanvas.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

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

}  // namespace orvi
