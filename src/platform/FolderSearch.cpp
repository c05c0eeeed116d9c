#include "platform/FolderSearch.h"

#include <filesystem>
#include <system_error>

namespace orvi {
namespace {

namespace fs = std::filesystem;

constexpr char Delimiter = static_cast<char>(fs::path::preferred_separator);

bool IsDelimiter(char C) { return C == '/' || C == Delimiter; }

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(' ');
  if (First == std::string::npos) return {};
  return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

TStringList SplitSteps(const std::string& Folder) {
  TStringList Steps;
  std::string Step;
  for (char C : Folder) {
    if (IsDelimiter(C)) {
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
  if (!Absolute && Steps.empty()) Result = std::string(".") + Delimiter;
  for (const std::string& Step : Steps) Result += Step + Delimiter;
  return Result;
}

bool MatchesPattern(const std::string& Name, const std::string& Pattern) {
  size_t N = 0, P = 0, StarP = std::string::npos, StarN = 0;
  while (N < Name.size()) {
    if (P < Pattern.size() && Pattern[P] == '*') {
      StarP = P++;
      StarN = N;
    } else if (P < Pattern.size() && LowerAscii(Pattern[P]) == LowerAscii(Name[N])) {
      ++P;
      ++N;
    } else if (StarP != std::string::npos) {
      P = StarP + 1;
      N = ++StarN;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && Pattern[P] == '*') ++P;
  return P == Pattern.size();
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  size_t Start = 0;
  while (Start <= Mask.size()) {
    const size_t End = std::min(Mask.find(';', Start), Mask.size());
    const std::string Pattern = Mask.substr(Start, End - Start);
    if (!Pattern.empty() && MatchesPattern(Name, Pattern)) return true;
    Start = End + 1;
  }
  return false;
}

void ScanFolder(TStringList& List, const std::string& Folder, const std::string& Mask) {
  if (Folder.empty()) return;
  const std::string Prefix = NormaliseFolder(Folder);
  std::error_code Error;
  fs::directory_iterator It(fs::path(Prefix), Error);
  if (Error) throw Exception("Cannot list folder " + Prefix + ": " + Error.message());
  const fs::directory_iterator End;
  while (It != End) {
    std::error_code StatusError;
    const std::string Name = It->path().filename().string();
    if (!It->is_directory(StatusError) && MatchesMask(Name, Mask)) List.push_back(Prefix + Name);
    It.increment(Error);
    if (Error) throw Exception("Cannot list folder " + Prefix + ": " + Error.message());
  }
}

}  // namespace orvi
