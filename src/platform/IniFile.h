#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvi {

// The settings file: read whole when opened, kept in memory, and rewritten whole by UpdateFile.
// Everything it does not understand (other sections, keys, comments) survives a rewrite.
class TIniFile {
 public:
  // A missing file (or a folder in its place) counts as an empty one; an existing file that
  // cannot be read throws Exception.
  explicit TIniFile(std::string FileName);
  // The content given stands for what the file holds; writes still go to FileName.
  TIniFile(std::string FileName, const std::string& Content);

  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  // Changes the held content only; the next write or UpdateFile takes it to the file.
  void SetInteger(const std::string& Section, const std::string& Key, int32_t Value);
  // Replaces the file with the held content in one step. Throws Exception when the file cannot
  // be replaced; the file on disk is then unchanged.
  void UpdateFile() const;
  // The content as the next rewrite writes it.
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

  std::string FFileName;
  std::vector<TEntry> FEntries;
};

// The whole-number value of an ini entry: optional blanks, sign, then decimal digits or
// hexadecimal ones after "$" or "0x"; quotes around the value are dropped.
std::optional<int32_t> ParseIniInteger(std::string Value);

// The executable's path with its extension replaced by ".ini".
std::string SettingsPathFor(const std::string& ExecutablePath);

}  // namespace orvi
