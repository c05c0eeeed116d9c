#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvi {

// True when a file that is not a folder exists under the name.
bool FileExists(const std::string& FileName);
// True when a folder exists under the name.
bool FolderExists(const std::string& Name);

// Name made absolute against CurrentFolder, its folder part normalised as the folder search
// writes it, symbolic links left as they are (a link's own folder is its catalogue). An empty
// Name stays empty.
std::string AbsoluteFileName(const std::string& Name, const std::string& CurrentFolder);
// The process's current folder, empty when it cannot be told.
std::string CurrentFolder();

// The bytes of a regular file, or nothing when it is none, cannot be read, or is larger than
// MaxBytes.
std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes);

}  // namespace orvi
