#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvi {

// The messages of the two ways a shortcut can fail to give a target.
extern const char* const ShortcutUnreadable;
extern const char* const ShortcutWithoutPath;

// The largest shortcut file read. A shell link's ID list and its five strings have 16-bit sizes;
// its link info and extra data blocks are sized in 32 bits, and a link with a very long target
// is still read, as the shell reads it. The file is mapped and only the bytes the reader looks at
// are loaded, so its size costs neither time nor memory; past this it is no shortcut at all.
inline constexpr size_t MaxShortcutFileBytes = size_t{64} << 20;

// The target path stored in a Windows shell link, UTF-8, unresolved. Tried in this order: the
// link info (network path first), the path spelled out by the target ID list, the environment
// variable block as stored. Cut to the 259 UTF-16 code units Windows gives of a target, no string
// being read further than that. Throws Exception(ShortcutUnreadable) for bytes that are not a
// well-formed shell link and Exception(ShortcutWithoutPath) for a link with no file-system target.
std::string ReadShortcutTarget(std::string_view Bytes);

// The target of the shortcut file; a file that cannot be read, is no regular file or is larger
// than MaxShortcutFileBytes is ShortcutUnreadable.
std::string ReadShortcutFile(const std::string& FileName);

}  // namespace orvi
