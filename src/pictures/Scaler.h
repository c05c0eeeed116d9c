#pragma once

#include "pictures/ByteSource.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

// The whole of Source made Size, in memory from Allocate: each pixel the average of the source
// pixels it covers when reducing, blended between the nearest ones when enlarging. Premultiplied
// pixels average right. A null buffer for an empty Size; Source itself, sharing its memory, for
// its own size. Throws TCancelled once Cancel is raised.
TPixelBuffer ScaledSmoothly(const TPixelBuffer& Source, TSize Size, const TPixelAllocator& Allocate,
                            const TCancel* Cancel = nullptr);

}  // namespace orvi
