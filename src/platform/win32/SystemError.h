#pragma once

#include <windows.h>

#include <string>

namespace orvi {

// The system's own text for an error code, UTF-8, without the trailing line break.
std::string SystemMessage(DWORD Code);

// Throws Exception: What, the quoted name, then the system's text for Code.
[[noreturn]] void ThrowSystemError(const std::string& What, const std::string& Name, DWORD Code);

}  // namespace orvi
