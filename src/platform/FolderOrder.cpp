/*
 * Orders file names the way a person counts and tests them against wildcard masks, working only on
 * the strings passed in. NameOrderLess asks CompareNaturally, which walks both names together and
 * compares whole digit runs cut out by DigitRun; a tie is broken by bytes. MatchesMask cuts its
 * mask at each ';' and hands the pieces to MatchesPattern until one fits.
 */
#include "platform/FolderOrder.h"

#include <algorithm>
#include <string_view>

namespace orvi {
namespace {

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The run of digits from Pos, without its leading zeros; Pos moves past the run.
std::string_view DigitRun(std::string_view Text, size_t& Pos) {
  // The last zero of a run stays, so "000" yields "0" and a run that starts on a digit is never
  // empty.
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
      // Without leading zeros the longer run is the larger number, so nothing is converted and no
      // length overflows: "2" is shorter than "10" and comes first.
      if (RunA.size() != RunB.size()) return RunA.size() < RunB.size() ? -1 : 1;
      if (const int Order = RunA.compare(RunB); Order != 0) return Order;
      continue;
    }
    const auto CharA = static_cast<unsigned char>(LowerAscii(A[I++]));
    const auto CharB = static_cast<unsigned char>(LowerAscii(B[J++]));
    if (CharA != CharB) return CharA < CharB ? -1 : 1;
  }
  return (I < A.size()) - (J < B.size());
}

}  // namespace

bool NameOrderLess(const std::string& A, const std::string& B) {
  const int Order = CompareNaturally(A, B);
  // "Img1" and "img1" compare level, so the bytes decide and only identical names count as equal.
  return Order != 0 ? Order < 0 : A < B;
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

}  // namespace orvi
