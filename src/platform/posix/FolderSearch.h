#pragma once

#include <string>

#include "base/Types.h"

namespace orvi {

// Adds to List the full names of the files directly in Folder (no subfolders) whose own names
// match one of the ';'-separated patterns of Mask, ignoring case, in the order a file manager
// shows them (NameOrderLess), each behind the folder as NormaliseFolder writes it.
// An empty Folder lists nothing. Throws Exception when the folder cannot be listed.
void ScanFolder(TStringList& List, const std::string& Folder, const std::string& Mask);

}  // namespace orvi
