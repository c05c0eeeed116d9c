#pragma once

#include <QImage>
#include <optional>

namespace orvi {

// Decodes an 8-bit RGB or RGBA PNG read from Descriptor with libpng straight into our memory,
// the same pixels Qt's reader gives, without any of Qt's plugins, so it may run before the
// toolkit is up. Returns nothing for the other kinds (grey, palette, 16-bit, a transparent
// colour), which it leaves to Qt's reader, having read from the descriptor. Throws Exception for
// data libpng cannot decode and, before allocating anything, for a picture whose pixels would
// take more than MaxBytes.
std::optional<QImage> DecodePng(int Descriptor, qint64 MaxBytes);

}  // namespace orvi
