#pragma once

#include <string>
#include <string_view>

namespace orvi {

// The viewer speaks UTF-8 and Windows UTF-16: names cross between them here, and only here.
// Both directions keep every name Windows allows, unpaired surrogates included (WTF-8), so a
// file whose name is not valid UTF-16 still opens under the name its folder scan gave.
std::wstring Utf8ToWide(std::string_view Text);
std::string WideToUtf8(std::wstring_view Text);

}  // namespace orvi
