#pragma once

#include <windows.h>

#include <string>

namespace orvi {

// The WIC container whose decoder reads a format (as the registry names it); nullptr for a
// format Windows has no decoder of ours for.
const GUID* ContainerForFormat(const std::string& Format);

// The EXIF orientation's place in the metadata of each container that carries one.
const wchar_t* OrientationQuery(const GUID& Container);

}  // namespace orvi
