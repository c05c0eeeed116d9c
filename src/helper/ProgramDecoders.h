#pragma once

#include <string>

#include "pictures/DecoderRegistry.h"

namespace orvi {

// Every decoder the decoder program has, behind the viewer's own: the toolkit's readers, SVG,
// TIFF, AVIF, HEIF and JPEG XL. A drawing is drawn at DrawAt, or at its own size when that is
// empty.
TDecoderRegistry ProgramDecoders(TSize DrawAt);

// Whether a picture with this ending (empty for none) may need the toolkit running: its reader
// plugins, or its fonts for the text of drawings.
bool NeedsToolkit(const std::string& Ending);

// Loads, while files may still be opened, what the decoders of a picture with this ending would
// otherwise load from files: the toolkit's reader plugins and the fonts where the toolkit is
// needed (else only its JPEG reader, for JPEGs the viewer's own decoder leaves), libheif's codec
// plugins, the standard CMYK profile.
void LoadDecodersAhead(const std::string& Ending);

}  // namespace orvi
