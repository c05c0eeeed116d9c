#pragma once

#include "pictures/DecoderRegistry.h"

namespace orvi {

// Every decoder the decoder program has, behind the viewer's own: the toolkit's readers, SVG,
// TIFF, AVIF, HEIF and JPEG XL. A drawing is drawn at DrawAt, or at its own size when that is
// empty.
TDecoderRegistry ProgramDecoders(TSize DrawAt);

// Loads, while files may still be opened, what the decoders would otherwise load from files on
// their first picture: the toolkit's reader plugins, the libraries' codec plugins, the fonts
// for text in drawings, the standard CMYK profile.
void LoadDecodersAhead();

}  // namespace orvi
