#pragma once

#include <QImage>

#include "pictures/PixelBuffer.h"

namespace orvi::test {

// Pixels copied into an image of the same format (RGB32, ARGB32 or ARGB32_Premultiplied), so
// that a test reads them as Qt's own; a null image for a null buffer.
QImage AsImage(const TPixelBuffer& Pixels);

// Image's pixels copied into memory from the heap, in the pixel format its format is; an image
// in any other format is converted to ARGB32 first.
TPixelBuffer PixelsOf(const QImage& Image);

}  // namespace orvi::test
