#pragma once

#include <string>

namespace orvi::test {

// The bytes of a minimal shell link whose link info names TargetPath (UTF-8) as its local path,
// written as Windows writes it: header, link info with ANSI and Unicode paths, terminal block.
std::string MakeShortcut(const std::string& TargetPath);

}  // namespace orvi::test
