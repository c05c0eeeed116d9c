#pragma once

#include <windows.h>

#include <string>

namespace orvi {

// The WIC container whose decoder reads files with this ending (compared ignoring case);
// nullptr for an ending Windows has no decoder of ours for.
const GUID* ContainerForEnding(const std::string& Ending);

// The decoder for FileName is chosen by its ending alone, so that a PNG named .jpg fails as it
// does on Linux; a name without an ending is known by its first bytes (JPEG, PNG, HEIF). Throws
// Exception for an ending not in the table or content of none of those formats.
const GUID& ContainerFor(const std::string& FileName);

// The EXIF orientation's place in the metadata of each container that carries one.
const wchar_t* OrientationQuery(const GUID& Container);

}  // namespace orvi
