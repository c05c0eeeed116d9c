#include "viewer/ConfigUnit.h"

namespace orvi {

// The six endings the catalogue always listed come first; the newer formats follow.
TOrviConfig::TOrviConfig()
    : FExtensions{".bmp",  ".png", ".gif",  ".jpg",  ".jpeg", ".ico", ".webp", ".tif",
                  ".tiff", ".tga", ".avif", ".heic", ".heif", ".jxl", ".svg"} {}

// The endings are fixed; these hooks keep a place for settings of their own.
void TOrviConfig::LoadSettings(const ISettings&) {}
void TOrviConfig::SaveSettings(ISettings&) {}

}  // namespace orvi
