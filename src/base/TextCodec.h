#pragma once

#include <string>
#include <string_view>

namespace orvi {

// Appends the UTF-8 form of the code point C (a surrogate too, as WTF-8 keeps it).
void AppendUtf8(std::string& Out, char32_t C);

// UTF-16 little-endian code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view Bytes);
// Windows-1252 bytes to UTF-8; the five unassigned bytes map to their C1 controls.
std::string Cp1252ToUtf8(std::string_view Bytes);
// UTF-8 to UTF-16 little-endian bytes (invalid sequences become U+FFFD).
std::string Utf8ToUtf16Le(std::string_view Text);

}  // namespace orvi
