/*
 * Lists the files of one folder that fit a mask and adds them, sorted and with the folder in
 * front, to the caller's list. ScanFolder first brings the folder into one spelling through
 * NormaliseFolder, which splits it into steps, resolves them and joins them again. It then filters
 * the entry names through MatchesMask, sorts them with NameOrderLess and appends them. The names
 * are gathered in a local list, so a listing error leaves the caller's list as it was.
 */
#include "platform/FolderSearch.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvi {
namespace {

namespace fs = std::filesystem;

constexpr char Delimiter = static_cast<char>(fs::path::preferred_separator);

// Where Delimiter is '/' itself, a backslash is an ordinary character of a name.
bool IsDelimiter(char C) { return C == '/' || C == Delimiter; }

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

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

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The run of digits from Pos, without its leading zeros; Pos moves past the run.
std::string_view DigitRun(std::string_view Text, size_t& Pos) {
  while (Pos < Text.size() && Text[Pos] == '0' && Pos + 1 < Text.size() && IsDigit(Text[Pos + 1]))
    ++Pos;
  const size_t Start = Pos;
  while (Pos < Text.size() && IsDigit(Text[Pos])) ++Pos;
  return Text.substr(Start, Pos - Start);
}

// Negative, zero or positive as A comes before, level with or after B, case and the number of
// leading zeros ignored.
int CompareNaturally(std::string_view A, std::string_view B) {
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    if (IsDigit(A[I]) && IsDigit(B[J])) {
      const std::string_view RunA = DigitRun(A, I);
      const std::string_view RunB = DigitRun(B, J);
      if (RunA.size() != RunB.size()) return RunA.size() < RunB.size() ? -1 : 1;
      if (const int Order = RunA.compare(RunB); Order != 0) return Order;
      // Both indexes already stand past their runs, so "a007b" and "a7b" go on at 'b'.
      continue;
    }
    const auto CharA = static_cast<unsigned char>(LowerAscii(A[I++]));
    const auto CharB = static_cast<unsigned char>(LowerAscii(B[J++]));
    if (CharA != CharB) return CharA < CharB ? -1 : 1;
  }
  // When one name is used up, the one with characters left comes after: "img" against "img2" gives
  // 0 - 1 = -1.
  return (I < A.size()) - (J < B.size());
}

TStringList SplitSteps(const std::string& Folder) {
  TStringList Steps;
  std::string Step;
  for (char C : Folder) {
    if (IsDelimiter(C)) {
      // Doubled, leading and trailing delimiters leave an empty step, which is dropped; whether
      // the path was absolute must therefore be found out separately.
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
    // A ".." takes back the step before it, unless that is itself an unresolved "..". With nothing
    // to take back it is kept in a relative path and dropped at the root: "a/../../b" becomes
    // "../b", "/../b" becomes "/b".
    if (Step == ".." && !Resolved.empty() && Resolved.back() != "..") {
      Resolved.pop_back();
    } else if (Step != ".." || !Absolute) {
      Resolved.push_back(Step);
    }
  }
  return Resolved;
}

}  // namespace

bool NameOrderLess(const std::string& A, const std::string& B) {
  const int Order = CompareNaturally(A, B);
  return Order != 0 ? Order < 0 : A < B;
}

std::string NormaliseFolder(const std::string& Folder) {
  const std::string Trimmed = Trim(Folder);
  const bool Absolute = !Trimmed.empty() && IsDelimiter(Trimmed.front());
  const TStringList Steps = ResolveSteps(SplitSteps(Trimmed), Absolute);
  std::string Result = Absolute ? std::string(1, Delimiter) : std::string();
  // A relative path that resolves to nothing, such as "a/..", means the current folder; an empty
  // result would lose that and the trailing delimiter.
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
      // On a mismatch the latest '*' swallows one more character and matching resumes behind it.
      // For "abxbc" and "a*bc", "bc" fails at 'x', the star then takes "b" and "bx", and "bc" fits
      // at the end.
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
    // The last pattern has no ';' behind it, so the failed search is capped at the mask's length;
    // Start then becomes one more than that and ends the loop.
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
  TStringList Names;
  while (It != End) {
    std::error_code StatusError;
    std::string Name = It->path().filename().string();
    // An entry whose status cannot be read does not count as a folder, so it is still listed if
    // its name fits.
    if (!It->is_directory(StatusError) && MatchesMask(Name, Mask)) Names.push_back(std::move(Name));
    It.increment(Error);
    // A failed increment turns the iterator into the end iterator, so without this check a partial
    // listing would pass for a complete one.
    if (Error) throw Exception("Cannot list folder " + Prefix + ": " + Error.message());
  }
  std::sort(Names.begin(), Names.end(), NameOrderLess);
  for (const std::string& Name : Names) List.push_back(Prefix + Name);
}

}  // namespace orvi
