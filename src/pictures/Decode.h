#pragma once

#include <cstdint>
#include <string>

#include "pictures/ColourProfile.h"
#include "pictures/PictureDecoder.h"

namespace orvi {

// Checks the memory the picture needs against MaxBytes, then decodes the whole of it into memory
// from Allocate, its colours made sRGB and its alpha premultiplied: ready to paint.
TPixelBuffer DecodeWhole(IPictureDecoder& Decoder, int64_t MaxBytes, const TCancel& Cancel,
                         const TPixelAllocator& Allocate);

// Finishes rows First to Last (exclusive) of a picture being decoded as DecodeWhole finishes the
// whole of it: colours to sRGB by Conversion, then straight alpha premultiplied.
void FinishRows(const TPixelBuffer& Image, int32_t First, int32_t Last,
                const TSrgbConversion& Conversion, const TCancel& Cancel);
// Once every row is finished: the picture takes the format its pixels now have.
void FinishPicture(TPixelBuffer& Image);

}  // namespace orvi
