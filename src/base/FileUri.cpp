/*
 * Tells URIs from file names and turns a file: URI into a local path. FileOfUri strips the scheme
 * and host, Decoded resolves the escapes, and for Windows WindowsPath then fixes the drive and the
 * slashes. A refusal is an empty optional, for which PictureNameOf falls back to the name as
 * given.
 */
#include "base/FileUri.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvi {
namespace {

constexpr std::string_view FileScheme = "file:";
constexpr std::string_view Authority = "//";

bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsAsciiDigit(char C) { return C >= '0' && C <= '9'; }

char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool EqualIgnoringAsciiCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return AsciiLower(X) == AsciiLower(Y);
         });
}

bool HasFileScheme(std::string_view Name) {
  return EqualIgnoringAsciiCase(Name.substr(0, FileScheme.size()), FileScheme);
}

// The length of the scheme Name begins with, 0 for none.
size_t SchemeLength(std::string_view Name) {
  // Only the leading run is measured; what follows it is for the caller to check: "a:b.jpg" gives
  // 1.
  if (Name.empty() || !IsAsciiLetter(Name[0])) return 0;
  size_t End = 1;
  while (End < Name.size() && (IsAsciiLetter(Name[End]) || IsAsciiDigit(Name[End]) ||
                               Name[End] == '+' || Name[End] == '-' || Name[End] == '.')) {
    ++End;
  }
  return End;
}

int HexValue(char C) {
  if (IsAsciiDigit(C)) return C - '0';
  const char Lower = AsciiLower(C);
  if (Lower >= 'a' && Lower <= 'f') return Lower - 'a' + 10;
  return -1;
}

// The path with its escapes decoded; nothing for a broken escape or one that would change what
// the path names: a NUL, which would end it, or a separator, which would split a name in two.
std::optional<std::string> Decoded(std::string_view Path, TPathStyle Style) {
  std::string Out;
  for (size_t I = 0; I < Path.size(); ++I) {
    if (Path[I] != '%') {
      Out += Path[I];
      continue;
    }
    // Both digits must lie inside the path: in a final "%4", I + 2 equals the size and the escape
    // is broken. Low stays -1 when High is bad, so one test covers both.
    const int High = I + 2 < Path.size() ? HexValue(Path[I + 1]) : -1;
    const int Low = High >= 0 ? HexValue(Path[I + 2]) : -1;
    if (Low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    const char Byte = static_cast<char>(High * 16 + Low);
    if (Byte == '\0' || Byte == '/' || (Style == TPathStyle::Windows && Byte == '\\')) {
      return std::nullopt;
    }
    Out += Byte;
    I += 2;
  }
  return Out;
}

// "/C:/x" or "/C:" is the drive's path C:/x.
std::string WindowsPath(std::string Path) {
  // The size test comes before Path[3] is read. "/C:x" keeps its slash, as no separator follows
  // the colon.
  if (Path.size() >= 3 && IsAsciiLetter(Path[1]) && Path[2] == ':' &&
      (Path.size() == 3 || Path[3] == '/')) {
    Path.erase(0, 1);
  }
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}

}  // namespace

bool IsUri(const std::string& Name) {
  if (HasFileScheme(Name)) return true;
  const size_t Scheme = SchemeLength(Name);
  return Scheme >= 2 && std::string_view(Name).substr(Scheme, 3) == "://";
}

std::optional<std::string> FileOfUri(const std::string& Uri, TPathStyle Style) {
  if (!HasFileScheme(Uri)) return std::nullopt;
  std::string_view Rest = std::string_view(Uri).substr(FileScheme.size());
  if (Rest.starts_with(Authority)) {
    Rest.remove_prefix(Authority.size());
    const size_t HostEnd = std::min(Rest.find('/'), Rest.size());
    const std::string_view Host = Rest.substr(0, HostEnd);
    if (!Host.empty() && !EqualIgnoringAsciiCase(Host, "localhost")) return std::nullopt;
    Rest.remove_prefix(HostEnd);
  }
  // Tested before decoding, so a name holding "?" or "#" can still be given as %3F or %23.
  if (!Rest.starts_with('/') || Rest.find_first_of("?#") != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> Path = Decoded(Rest, Style);
  if (Path && Style == TPathStyle::Windows) return WindowsPath(std::move(*Path));
  return Path;
}

std::string PictureNameOf(const std::string& Given, TPathStyle Style) {
  return FileOfUri(Given, Style).value_or(Given);
}

}  // namespace orvi
