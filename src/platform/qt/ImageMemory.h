#pragma once

#include <QImage>
#include <QSize>

namespace orvi {

// A blank image whose pixels live in memory mapped for it with huge pages where the system
// offers them: first touching fresh small pages costs more than decoding into them. The memory
// of the last image freed is used again when it fits; with Blank, it is cleared first, for a
// decoder that may leave pixels unwritten. Throws Exception for a shape the toolkit cannot hold.
QImage AllocateImage(QSize Size, QImage::Format Format, bool Blank = false);

}  // namespace orvi
