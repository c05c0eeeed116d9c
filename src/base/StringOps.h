#pragma once

#include <optional>
#include <string>

#include "base/Types.h"

namespace orvi {

// Exact, byte-for-byte: case matters. An empty Ending gives true.
bool EndsWithText(const std::string& Text, const std::string& Ending);
bool HasImageExtension(const std::string& FileName, const TStringList& Endings);
// Prefix + item + Suffix for each item, joined with Separator.
std::string BuildMask(const TStringList& List, const std::string& Separator,
                      const std::string& Prefix, const std::string& Suffix);

// Compares ignoring the case of ASCII letters.
bool SameText(const std::string& A, const std::string& B);
// Lowest position whose entry equals Text ignoring case, -1 for none.
int32_t IndexOfText(const TStringList& List, const std::string& Text);

// The folder part of a file name: up to the last path delimiter, which is dropped unless it
// is the name's first character or follows another delimiter (or, on Windows, a drive colon).
std::string ExtractFolder(const std::string& FileName);

// The text after the last full stop of the file's own name, if it has one.
std::optional<std::string> EndingOf(const std::string& FileName);

}  // namespace orvi
