#include "viewer/ConfigUnit.h"

namespace orvi {

TOrviConfig::TOrviConfig() : FExtensions{".bmp", ".png", ".gif", ".jpg", ".jpeg", ".ico"} {}

// The endings are fixed; these hooks keep a place for settings of their own.
void TOrviConfig::LoadSettings(TIniFile&) {}
void TOrviConfig::SaveSettings(TIniFile&) {}

}  // namespace orvi
