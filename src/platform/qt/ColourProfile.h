#pragma once

#include <QByteArray>
#include <QImage>

#include "platform/ByteSource.h"

namespace orvi {

// The largest embedded colour profile looked at. Real ones are a few KiB, a camera's table-based
// one a few hundred; anything larger is taken for damage or a trap and ignored.
inline constexpr qsizetype MaxColourProfileBytes = qsizetype{4} << 20;

// Converts Image, in a paint format (RGB32, ARGB32 or ARGB32_Premultiplied), in place from the
// colours its embedded ICC Profile describes to sRGB, which is what the screen is taken to show;
// alpha is kept. The picture is left as it is, and true is not returned, when the profile is
// empty, already sRGB, larger than MaxColourProfileBytes, unreadable, or not the RGB or grey
// profile of a screen or a camera. Looks at Cancel between batches of rows and throws TCancelled
// once it is raised.
bool ConvertToSrgb(QImage& Image, const QByteArray& Profile, const TCancel& Cancel = TCancel());

// Whether Profile describes sRGB (so converting would change nothing); false for one that
// cannot be read.
bool IsSrgbProfile(const QByteArray& Profile);

}  // namespace orvi
