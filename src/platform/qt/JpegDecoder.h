#pragma once

#include <QImage>
#include <optional>

namespace orvi {

// Decodes the JPEG read from Descriptor with libjpeg straight into paint-ready memory, the same
// pixels Qt's reader gives, without any of Qt's plugins, so it may run before the toolkit is up.
// Returns nothing for pictures it leaves to Qt's reader (CMYK, or turned by their EXIF
// orientation), having read from the descriptor. Throws Exception for data libjpeg cannot decode
// and, before allocating anything, for a picture whose pixels would take more than MaxBytes.
std::optional<QImage> DecodeJpeg(int Descriptor, qint64 MaxBytes);

}  // namespace orvi
