#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvi {

// True when a file that is not a folder exists under the name.
bool FileExists(const std::string& FileName);

// The bytes of a regular file, or nothing when it is none, cannot be read, or is larger than
// MaxBytes.
std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes);

}  // namespace orvi
