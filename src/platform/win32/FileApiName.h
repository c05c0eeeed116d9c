#pragma once

#include <string>

namespace orvi {

// A UTF-8 name as the file functions take it. A full path is given in its extended form
// (\\?\C:\... or \\?\UNC\server\...), so that it may be longer than MAX_PATH and end in a blank
// or a full stop; a relative name, or one with forward slashes or "." and ".." steps, which only
// the plain form resolves, is passed on as it is.
std::wstring FileApiName(const std::string& Name);

}  // namespace orvi
