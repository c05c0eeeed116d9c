#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Types.h"

namespace orvi {

// What the command line asks of the viewer. Options come before the picture, as a POSIX utility
// takes them, and each of them ends the program, so the first argument decides: an option, "--"
// with the picture after it, or the picture itself. The arguments after the picture are not
// looked at.
struct TCommandLine {
  enum class TAction { Open, Help, Version, Refuse };
  TAction Action = TAction::Open;
  // Open: the picture, if one is named: the name as given, or the file a file: URI names.
  std::optional<std::string> Picture;
  // Refuse: the one line that says why.
  std::string Error;
};

// Reads Args, the arguments after the program's name. IsFile tells whether a file of that name
// is there: an argument that begins with '-' and names one is the picture, as it always was;
// "--help" and "--version" are the options whatever files there are.
TCommandLine ReadCommandLine(const TStringList& Args,
                             const std::function<bool(const std::string&)>& IsFile);

// What --help and --version print, each ending in a line break.
std::string UsageText();
std::string VersionText();

}  // namespace orvi
