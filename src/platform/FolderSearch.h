#pragma once

#include <string>

#include "base/Types.h"

namespace orvi {

// Adds to List the full names of the files directly in Folder (no subfolders) whose own names
// match one of the ';'-separated patterns of Mask, ignoring case, in the order a file manager
// shows them (NameOrderLess).
// An empty Folder lists nothing. Throws Exception when the folder cannot be listed.
void ScanFolder(TStringList& List, const std::string& Folder, const std::string& Mask);

// Case ignored, runs of digits compared by their value (img2 before img10), ties by bytes.
bool NameOrderLess(const std::string& A, const std::string& B);

// Blanks trimmed (on Windows only), "." and ".." resolved, delimiters single, exactly one trailing
// delimiter.
std::string NormaliseFolder(const std::string& Folder);

// '*' matches any run of characters; everything else matches itself, ignoring ASCII case.
bool MatchesPattern(const std::string& Name, const std::string& Pattern);
bool MatchesMask(const std::string& Name, const std::string& Mask);

}  // namespace orvi
