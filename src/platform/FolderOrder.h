#pragma once

#include <string>

namespace orvi {

// The order a file manager shows names in: case ignored, runs of digits compared by their value
// (img2 before img10), ties by bytes.
bool NameOrderLess(const std::string& A, const std::string& B);

// '*' matches any run of characters; everything else matches itself, ignoring ASCII case.
bool MatchesPattern(const std::string& Name, const std::string& Pattern);
// True when Name matches one of the ';'-separated patterns of Mask.
bool MatchesMask(const std::string& Name, const std::string& Mask);

}  // namespace orvi
