#pragma once

#include <QImage>
#include <QSize>

namespace orvi {

// A blank image whose pixels live in memory mapped for it with huge pages where the system
// offers them: first touching fresh small pages costs more than decoding into them. The memory
// of the last image freed is used again when it fits; with Blank, it is cleared first, for a
// decoder that may leave pixels unwritten. Throws Exception for a shape the toolkit cannot hold.
QImage AllocateImage(QSize Size, QImage::Format Format, bool Blank = false);

// The bytes a row of Width pixels of Format takes, as the toolkit lays rows out.
qsizetype BytesPerLineOf(int Width, QImage::Format Format);

// An image over the shared memory object Descriptor, whose pixels another process writes: with
// Size, the object is first given the image's length and sealed at it, so that the other side
// can neither shrink it under the mapping nor grow it; without, it must already have that length.
// The mapping is released with the image; the descriptor stays the caller's. Throws Exception
// for a shape the toolkit cannot hold or memory that cannot be mapped.
QImage SharedImage(int Descriptor, QSize Size, QImage::Format Format, bool SetLength);

}  // namespace orvi
