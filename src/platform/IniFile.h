#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvi {

// The largest settings file read or written. The viewer's own is a few lines, and a hand-kept one
// of many sections still fits; one this large is read and written in a fraction of a second. A
// larger one counts as unreadable: it is not read at start, and never written over at exit, and
// no exit writes one past this size.
inline constexpr size_t MaxSettingsBytes = size_t{16} << 20;

// The settings file's text, parsed, changed in memory and written out again whole. Everything
// it does not understand (other sections, keys, comments) survives a rewrite. Reading and
// writing the file itself is the business of each system's settings store.
class TIniFile {
 public:
  explicit TIniFile(const std::string& Content);

  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  // Changes the held content only.
  void SetInteger(const std::string& Section, const std::string& Key, int32_t Value);
  // The content as a rewrite writes it: CR LF line ends, a blank line between sections.
  std::string Text() const;

  struct TLine {
    bool Comment = false;
    std::string Name;  // the comment's whole text for a comment line
    std::string Value;
  };
  struct TEntry {
    bool OpenedByComment = false;
    std::string Name;  // the opening comment's text for such an entry
    std::vector<TLine> Lines;
  };

 private:
  void Parse(const std::string& Content);
  TEntry& SectionForWrite(const std::string& Section);

  // Editors such as Notepad start the file with a UTF-8 byte-order mark: read past it and
  // written back, so the file stays as its editor made it.
  bool FByteOrderMark = false;
  std::vector<TEntry> FEntries;
};

// The whole-number value of an ini entry: optional blanks, sign, then decimal digits or
// hexadecimal ones after "$" or "0x"; quotes around the value are dropped.
std::optional<int32_t> ParseIniInteger(std::string Value);

// The executable's path with its extension replaced by ".ini"; '/', '\\' and ':' all end a folder
// part, so a Windows path is split as on Windows.
std::string SettingsPathFor(const std::string& ExecutablePath);

}  // namespace orvi
