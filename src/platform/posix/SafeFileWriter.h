#pragma once

#include <string>

namespace orvi {

// Replaces the file's content whole or not at all: the new content goes to a new file in the
// same folder, is flushed to disk, and is renamed over the old one, keeping its permission bits
// and owner; a symbolic link is written through to its target. A file that may not be written
// is refused. Where no new file can be made in the folder but the file itself is writable, it
// is rewritten in place. Throws Exception on any failure; the old file is then unchanged.
void ReplaceFileContent(const std::string& FileName, const std::string& Content);

}  // namespace orvi
