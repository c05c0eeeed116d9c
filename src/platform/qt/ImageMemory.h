#pragma once

#include <QImage>
#include <QSize>

#include "platform/posix/Descriptor.h"

namespace orvi {

// A blank image whose pixels live in memory mapped for it, page size left to the system: large
// pages come from memory a virtual machine may have handed back to its host, and touching those
// again made the first paint of a large picture half as slow again or worse. The memory of the last
// image freed is used again when it fits, its pages already touched; with Blank, it is cleared
// first, for a decoder that may leave pixels unwritten. Throws Exception for a shape the toolkit
// cannot hold.
QImage AllocateImage(QSize Size, QImage::Format Format, bool Blank = false);

// The bytes a row of Width pixels of Format takes, as the toolkit lays rows out.
qsizetype BytesPerLineOf(int Width, QImage::Format Format);

// An image whose pixels another process writes, over a new shared memory object of its length,
// sealed at that length so that the other side can neither shrink it under the mapping nor grow
// it. Descriptor is the object, to be handed to the other side; the image's mapping does not
// need it. Throws Exception for a shape the toolkit cannot hold, std::bad_alloc for memory that
// cannot be had.
struct TSharedPixels {
  QImage Image;
  TDescriptor Descriptor;
};
TSharedPixels SharedImageToFill(QSize Size, QImage::Format Format);

// The other side's image over the shared memory object Descriptor, which must have the image's
// length. The mapping is released with the image; the descriptor stays the caller's. Throws
// Exception for a shape the toolkit cannot hold or an object of another length, std::bad_alloc
// for one that cannot be mapped.
QImage SharedImage(int Descriptor, QSize Size, QImage::Format Format);

}  // namespace orvi
