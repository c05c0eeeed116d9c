#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/Platform.h"

namespace orvi {

// The largest shortcut file read. A shell link's ID list and its five strings have 16-bit sizes;
// its link info and extra data blocks are sized in 32 bits, and a link with a very long target
// is still read, as the shell reads it. A reader that maps the file loads only the bytes the
// parser looks at, so its size costs neither time nor memory; past this it is no shortcut at all.
inline constexpr size_t MaxShortcutFileBytes = size_t{64} << 20;

// The target path stored in a Windows shell link, UTF-8, unresolved. Tried in this order: the
// link info (network path first), the path spelled out by the target ID list, the environment
// variable block as stored. Cut to the 259 UTF-16 code units Windows gives of a target, no string
// being read further than that. Throws Exception(ShortcutUnreadable) for bytes that are not a
// well-formed shell link and Exception(ShortcutWithoutPath) for a link with no file-system target
// (the messages of viewer/Platform.h).
std::string ReadShortcutTarget(std::string_view Bytes);

}  // namespace orvi
