#pragma once

#include "pictures/PixelBuffer.h"
#include "platform/posix/Descriptor.h"

namespace orvi {

// Pixel memory mapped for a picture, page size left to the system: large pages come from memory
// a virtual machine may have handed back to its host, and touching those again made the first
// paint of a large picture half as slow again or worse. The memory of the last picture freed is
// used again when it fits, its pages already touched; with Blank, it is cleared first, for a
// decoder that may leave pixels unwritten.
TPixelMemory MappedPixels(size_t Length, bool Blank);

// A picture whose pixels another process writes, over a shared memory object sealed at its
// length so that the other side can neither shrink it under the mapping nor grow it: a new one,
// or the last such picture's, cleared, when it fits (its pages are already there, which saves the
// other side most of the time it takes to map them in). Descriptor is the object, to be handed to
// the other side, which must be done writing before the picture is let go of. Throws Exception
// for an empty shape, std::bad_alloc for memory that cannot be had.
struct TSharedPixels {
  TPixelBuffer Pixels;
  TDescriptor Descriptor;
};
TSharedPixels SharedPixelsToFill(TSize Size, TPixelFormat Format);

// The other side's picture over the start of the shared memory object Descriptor, which must be
// at least the picture's length. The mapping is released with the picture; the descriptor stays
// the caller's. Throws Exception for an empty shape or an object shorter than the picture,
// std::bad_alloc for one that cannot be mapped.
TPixelBuffer SharedPixels(int Descriptor, TSize Size, TPixelFormat Format);

}  // namespace orvi
