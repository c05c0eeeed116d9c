/*
 * Parses ini text into an ordered list of entries, looks up and changes whole numbers in it, and
 * builds the text again. Parse splits the content into trimmed lines and files each under the
 * entry opened last. ReadInteger and SetInteger share FindKeyIn, so a value is written to the same
 * line it is read from. Text walks the entries in their stored order, which keeps sections and
 * comments where they were.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/StringOps.h"

namespace orvi {
namespace {

constexpr const char* CrLf = "\r\n";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from counting as control
// characters and being trimmed off.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string Trim(const std::string& Text) {
  const auto First = std::find_if_not(Text.begin(), Text.end(), IsBlankOrControl);
  const auto Last = std::find_if_not(Text.rbegin(), Text.rend(), IsBlankOrControl).base();
  // For text of blanks alone the forward search stops at the end and the backward one at the
  // beginning, so First lies past Last and no range may be built.
  return First < Last ? std::string(First, Last) : std::string();
}

std::vector<std::string> SplitLines(std::string_view Content) {
  std::vector<std::string> Lines;
  std::string Line;
  for (size_t I = 0; I < Content.size(); ++I) {
    const char C = Content[I];
    if (C == '\r' || C == '\n') {
      Lines.push_back(Line);
      Line.clear();
      // CR LF counts as one line end, while a lone CR or LF ends a line too.
      if (C == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n') ++I;
    } else {
      Line += C;
    }
  }
  // Only a last line without a line end is left over here; text that ends in one adds no empty
  // line.
  if (!Line.empty()) Lines.push_back(Line);
  return Lines;
}

std::optional<uint64_t> ParseDigits(const std::string& Digits, int Base) {
  if (Digits.empty()) return std::nullopt;
  uint64_t Result = 0;
  for (char C : Digits) {
    int Digit = -1;
    if (C >= '0' && C <= '9') Digit = C - '0';
    if (Base == 16 && C >= 'a' && C <= 'f') Digit = C - 'a' + 10;
    if (Base == 16 && C >= 'A' && C <= 'F') Digit = C - 'A' + 10;
    if (Digit < 0) return std::nullopt;
    Result = Result * static_cast<uint64_t>(Base) + static_cast<uint64_t>(Digit);
    // Checking after each digit keeps Result within 32 bits before the next multiplication, so the
    // 64-bit product cannot wrap however long the text is.
    if (Result > 0xFFFFFFFFull) return std::nullopt;
  }
  return Result;
}

}  // namespace

// Yields nothing rather than a partial number: "12px", a lone "-" and "- 5" all fail, since
// whatever follows the sign must be digits to the end. One matching pair of quotes is dropped
// first, then blanks in front; a blank before the closing quote makes the value fail.
std::optional<int32_t> ParseIniInteger(std::string Value) {
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front()) {
    Value = Value.substr(1, Value.size() - 2);
  }
  size_t Pos = Value.find_first_not_of(" \t");
  if (Pos == std::string::npos) return std::nullopt;
  bool Negative = false;
  if (Value[Pos] == '+' || Value[Pos] == '-') Negative = Value[Pos++] == '-';
  const std::string Rest = Value.substr(Pos);
  if (Rest.rfind('$', 0) == 0 || Rest.rfind("0x", 0) == 0 || Rest.rfind("0X", 0) == 0) {
    // Hexadecimal spells the 32 bits themselves, so "$FFFFFFFF" is -1.
    const auto Bits = ParseDigits(Rest.substr(Rest[0] == '$' ? 1 : 2), 16);
    if (!Bits) return std::nullopt;
    const auto Signed = static_cast<int32_t>(static_cast<uint32_t>(*Bits));
    // Negating in unsigned arithmetic avoids signed overflow: "-$10" gives -16, and "-$80000000"
    // stays at the smallest int32_t.
    return Negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(Signed)) : Signed;
  }
  const auto Magnitude = ParseDigits(Rest, 10);
  if (!Magnitude) return std::nullopt;
  // The sign is applied in 64 bits so that the range test sees the true value: "-2147483648"
  // passes, "2147483648" does not.
  const int64_t Result =
      Negative ? -static_cast<int64_t>(*Magnitude) : static_cast<int64_t>(*Magnitude);
  if (Result < std::numeric_limits<int32_t>::min() ||
      Result > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(Result);
}

std::string SettingsPathFor(const std::string& ExecutablePath) {
  const size_t NameStart = ExecutablePath.find_last_of("/\\:");
  const size_t Dot = ExecutablePath.find_last_of('.');
  // A dot counts only behind the last folder separator: "/opt/app.d/view" has no extension and
  // becomes "/opt/app.d/view.ini".
  const bool HasExtension =
      Dot != std::string::npos && (NameStart == std::string::npos || Dot > NameStart);
  return (HasExtension ? ExecutablePath.substr(0, Dot) : ExecutablePath) + ".ini";
}

TIniFile::TIniFile(const std::string& Content) { Parse(Content); }

void TIniFile::Parse(const std::string& Content) {
  FByteOrderMark = Content.starts_with(Utf8ByteOrderMark);
  const std::string_view Text =
      std::string_view(Content).substr(FByteOrderMark ? Utf8ByteOrderMark.size() : 0);
  for (const std::string& Raw : SplitLines(Text)) {
    const std::string Line = Trim(Raw);
    // Blank lines are not stored; Text puts in its own between sections.
    if (Line.empty()) continue;
    if (Line.front() == '[' && Line.back() == ']' && Line.size() >= 2) {
      FEntries.push_back({false, Line.substr(1, Line.size() - 2), {}});
      continue;
    }
    const bool Comment = Line.front() == ';';
    // Once a comment has opened an entry, further lines up to the first section are kept under it,
    // but FindKeyIn passes such entries by.
    if (FEntries.empty()) {
      // Before the first section only a comment opens an entry; other lines are dropped.
      if (Comment) FEntries.push_back({true, Line, {}});
      continue;
    }
    if (Comment) {
      FEntries.back().Lines.push_back({true, Line, {}});
      continue;
    }
    // Only the first '=' divides, so "a=b=c" has the name "a" and the value "b=c".
    const size_t Equals = Line.find('=');
    if (Equals == std::string::npos) {
      FEntries.back().Lines.push_back({false, {}, Line});
    } else {
      FEntries.back().Lines.push_back(
          {false, Trim(Line.substr(0, Equals)), Trim(Line.substr(Equals + 1))});
    }
  }
}

// The first section of that name, then in it the first key of that name, ignoring case.
template <typename TEntries>
auto FindKeyIn(TEntries& Entries, const std::string& Section, const std::string& Key)
    -> decltype(&Entries.front().Lines.front()) {
  for (auto& Entry : Entries) {
    if (Entry.OpenedByComment || !SameText(Entry.Name, Section)) continue;
    for (auto& Line : Entry.Lines) {
      if (!Line.Comment && SameText(Line.Name, Key)) return &Line;
    }
    // The search ends with the first section of that name; keys in a later section of the same
    // name are not found.
    return nullptr;
  }
  return nullptr;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                              int32_t Default) const {
  const TLine* Line = FindKeyIn(FEntries, Section, Key);
  if (!Line) return Default;
  // A value that is not a whole number in range counts as missing and gives Default.
  return ParseIniInteger(Line->Value).value_or(Default);
}

// Picks the same first section FindKeyIn searches, so an added key is found by the next read. The
// reference is good only until FEntries grows again.
TIniFile::TEntry& TIniFile::SectionForWrite(const std::string& Section) {
  const auto Entry = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& E) {
    return !E.OpenedByComment && SameText(E.Name, Section);
  });
  if (Entry != FEntries.end()) return *Entry;
  FEntries.push_back({false, Section, {}});
  return FEntries.back();
}

void TIniFile::SetInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  if (TLine* Found = FindKeyIn(FEntries, Section, Key)) {
    // The new value is plain decimal, even where the old one was quoted or hexadecimal.
    Found->Value = std::to_string(Value);
  } else {
    SectionForWrite(Section).Lines.push_back({false, Key, std::to_string(Value)});
  }
}

std::string TIniFile::Text() const {
  std::string Out(FByteOrderMark ? Utf8ByteOrderMark : std::string_view{});
  for (size_t I = 0; I < FEntries.size(); ++I) {
    const TEntry& Entry = FEntries[I];
    Out += (Entry.OpenedByComment ? Entry.Name : "[" + Entry.Name + "]") + CrLf;
    for (const TLine& Line : Entry.Lines) {
      Out += (Line.Comment ? Line.Name : Line.Name + "=" + Line.Value) + CrLf;
    }
    // The blank line goes between entries, not after the last one, and a comment entry stays
    // directly above what follows it.
    if (!Entry.OpenedByComment && I + 1 < FEntries.size()) Out += CrLf;
  }
  return Out;
}

}  // namespace orvi
