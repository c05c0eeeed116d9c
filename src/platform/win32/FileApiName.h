#pragma once

#include <string>

namespace orvi {

// A UTF-8 name as the file functions take it. A full path is given in its extended form
// (\\?\C:\... or \\?\UNC\server\...), so that it may be longer than MAX_PATH and end in a blank
// or a full stop; a relative name, or one with forward slashes or "." and ".." steps, which only
// the plain form resolves, is passed on as it is.
std::wstring FileApiName(const std::string& Name);

// Whether the file functions given Name reach a device or a named pipe rather than a file on a
// disk: a name in the device space (\\.\COM1, \\.\pipe\x, \\?\ with neither a drive nor UNC),
// or one whose last part the system takes as a device (CON, NUL, COM1, LPT1.jpg, ...), which a
// full path in its extended form never is. Such a name is never opened: opening a device has
// effects of its own, and a pipe's server learns of its client.
bool NamesDevice(const std::string& Name);

}  // namespace orvi
