#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/posix/Descriptor.h"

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

// FileName opened for reading when it is a regular file, or one a symbolic link leads to; no
// descriptor (-1) for anything else, which is never opened: a device (a serial port raises its
// lines when opened, a tape rewinds), a named pipe (its writer would go on) or a socket. One
// swapped in between the look and the open is opened without waiting and without becoming the
// controlling terminal, and refused by what the open descriptor is.
TDescriptor OpenRegularFile(const std::string& FileName);

// The bytes of a regular file, or nothing when it is none, cannot be read, or is larger than
// MaxBytes.
std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes);

}  // namespace orvi
