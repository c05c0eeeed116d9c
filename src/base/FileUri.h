#pragma once

#include <optional>
#include <string>

namespace orvi {

// How the system writes a file's path.
enum class TPathStyle { Posix, Windows };

// Whether Name is a URI rather than a file name: a scheme (a letter, then letters, digits, '+',
// '-' or '.', two characters at least, so that a drive letter is none) followed by "://", or the
// file: scheme in any form. Any other name is a file's, whatever colons it holds (a:b.jpg).
bool IsUri(const std::string& Name);

// The file a file: URI names on this machine: its path percent-decoded, for a URI whose host is
// empty or "localhost" (file:///p, file://localhost/p, file:/p). Nothing for any other name, and
// for a file: URI that names no file that can be trusted: another host, no absolute path, a query
// or fragment, a broken escape, an escaped NUL or path separator (%2F; on Windows %5C too).
// On Windows a drive's path loses the slash before it (file:///C:/x.jpg is C:\x.jpg).
std::optional<std::string> FileOfUri(const std::string& Uri, TPathStyle Style);

// The name a picture given by Given is opened under: the file of a file: URI, else Given itself.
std::string PictureNameOf(const std::string& Given, TPathStyle Style);

}  // namespace orvi
