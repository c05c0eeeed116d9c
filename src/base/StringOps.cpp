/*
 * Compares and takes apart file names as plain bytes, without asking the file system.
 * ExtractFolder and EndingOf both search back from the end for the last delimiter or drive colon,
 * so the platform's rule lives in IsDelimiter and IsDriveColon alone.
 */
#include "base/StringOps.h"

#include <algorithm>

namespace orvi {
namespace {

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

#ifdef _WIN32
bool IsDelimiter(char C) { return C == '\\' || C == '/'; }
bool IsDriveColon(char C) { return C == ':'; }
#else
// On Linux a backslash or a colon is an ordinary character of a file name.
bool IsDelimiter(char C) { return C == '/'; }
bool IsDriveColon(char) { return false; }
#endif

}  // namespace

bool EndsWithText(const std::string& Text, const std::string& Ending) {
  return Text.size() >= Ending.size() &&
         Text.compare(Text.size() - Ending.size(), Ending.size(), Ending) == 0;
}

// An entry of Endings needs its own full stop to match only a whole ending: "png" would also
// accept "x.apng".
bool HasImageExtension(const std::string& FileName, const TStringList& Endings) {
  return std::any_of(Endings.begin(), Endings.end(),
                     [&](const std::string& E) { return EndsWithText(FileName, E); });
}

std::string BuildMask(const TStringList& List, const std::string& Separator,
                      const std::string& Prefix, const std::string& Suffix) {
  std::string Mask;
  for (size_t I = 0; I < List.size(); ++I) {
    if (I > 0) Mask += Separator;
    Mask.append(Prefix).append(List[I]).append(Suffix);
  }
  return Mask;
}

bool SameText(const std::string& A, const std::string& B) {
  // The sizes are compared first because std::equal takes no end for B and would read past a
  // shorter one.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return LowerAscii(X) == LowerAscii(Y);
         });
}

int32_t IndexOfText(const TStringList& List, const std::string& Text) {
  for (size_t I = 0; I < List.size(); ++I) {
    if (SameText(List[I], Text)) return static_cast<int32_t>(I);
  }
  return -1;
}

std::string ExtractFolder(const std::string& FileName) {
  size_t Last = FileName.size();
  for (size_t I = FileName.size(); I-- > 0;) {
    if (IsDelimiter(FileName[I]) || IsDriveColon(FileName[I])) {
      Last = I;
      break;
    }
  }
  if (Last == FileName.size()) return {};
  // "/a/b.png" gives "/a", but "/b.png" gives "/" and "a//b.png" gives "a//". Last == 0 must be
  // tested before Last - 1 is used as an index.
  const bool KeepDelimiter = !IsDelimiter(FileName[Last]) || Last == 0 ||
                             IsDelimiter(FileName[Last - 1]) || IsDriveColon(FileName[Last - 1]);
  return FileName.substr(0, KeepDelimiter ? Last + 1 : Last);
}

std::optional<std::string> EndingOf(const std::string& FileName) {
  const auto NameStart = std::find_if(FileName.rbegin(), FileName.rend(), [](char C) {
                           return IsDelimiter(C) || IsDriveColon(C);
                         }).base();
  const auto Dot = std::find(FileName.rbegin(), std::make_reverse_iterator(NameStart), '.');
  // Dot.base() is the place just after the full stop, or NameStart when there is none. So
  // "a.d/file" has no ending, ".png" has "png", and "name." has an empty one, which is not
  // nullopt.
  if (Dot.base() == NameStart) return std::nullopt;
  return std::string(Dot.base(), FileName.end());
}

}  // namespace orvi
