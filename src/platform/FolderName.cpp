/*
 * Brings a folder name into one form by working on its text alone, without asking the file system,
 * so links are not followed. The name is split into steps, "." and ".." are resolved, and the
 * steps are joined again, each ended by the delimiter: on Linux "/a//b/../c" becomes "/a/c/".
 */
#include "platform/FolderName.h"

#include <filesystem>

#include "base/Types.h"

namespace orvi {
namespace {

constexpr char Delimiter = static_cast<char>(std::filesystem::path::preferred_separator);

bool IsDelimiter(char C) { return C == '/' || C == Delimiter; }

#ifdef _WIN32
// Windows drops blanks at both ends of a folder name.
std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(' ');
  if (First == std::string::npos) return {};
  return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}
#else
// On Linux a folder name may begin or end with a blank: it is part of the name.
std::string Trim(const std::string& Text) { return Text; }
#endif

TStringList SplitSteps(const std::string& Folder) {
  TStringList Steps;
  std::string Step;
  for (char C : Folder) {
    if (IsDelimiter(C)) {
      // Empty steps are dropped, so doubled, leading and trailing delimiters leave no trace here.
      if (!Step.empty()) Steps.push_back(Step);
      Step.clear();
    } else {
      Step += C;
    }
  }
  if (!Step.empty()) Steps.push_back(Step);
  return Steps;
}

TStringList ResolveSteps(const TStringList& Steps, bool Absolute) {
  TStringList Resolved;
  for (const std::string& Step : Steps) {
    if (Step == ".") continue;
    // A relative name keeps the ".." steps it cannot resolve, as in "../../a"; an absolute one
    // drops them at the root, so "/../a" is "/a/".
    if (Step == ".." && !Resolved.empty() && Resolved.back() != "..") {
      Resolved.pop_back();
    } else if (Step != ".." || !Absolute) {
      Resolved.push_back(Step);
    }
  }
  return Resolved;
}

}  // namespace

std::string NormaliseFolder(const std::string& Folder) {
  const std::string Trimmed = Trim(Folder);
  const bool Absolute = !Trimmed.empty() && IsDelimiter(Trimmed.front());
  const TStringList Steps = ResolveSteps(SplitSteps(Trimmed), Absolute);
  std::string Result = Absolute ? std::string(1, Delimiter) : std::string();
  // Without this, "a/.." would come out empty.
  if (!Absolute && Steps.empty()) Result = std::string(".") + Delimiter;
  for (const std::string& Step : Steps) Result += Step + Delimiter;
  return Result;
}

}  // namespace orvi
