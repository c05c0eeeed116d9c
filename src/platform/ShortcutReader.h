#pragma once

#include <string>
#include <string_view>

namespace orvi {

// The messages of the two ways a shortcut can fail to give a target.
extern const char* const ShortcutUnreadable;
extern const char* const ShortcutWithoutPath;

// The target path stored in a Windows shell link, UTF-8, unresolved. Tried in this order: the
// link info (network path first), the path spelled out by the target ID list, the environment
// variable block as stored. Throws Exception(ShortcutUnreadable) for bytes that are not a
// well-formed shell link and Exception(ShortcutWithoutPath) for a link with no file-system target.
std::string ReadShortcutTarget(std::string_view Bytes);

// Reads the file, then its target; a file that cannot be read is ShortcutUnreadable.
std::string ReadShortcutFile(const std::string& FileName);

}  // namespace orvi
