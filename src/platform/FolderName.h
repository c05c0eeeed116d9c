#pragma once

#include <string>

namespace orvi {

// Blanks trimmed (on Windows only), "." and ".." resolved, delimiters single, exactly one trailing
// delimiter.
std::string NormaliseFolder(const std::string& Folder);

}  // namespace orvi
