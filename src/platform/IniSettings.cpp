/*
 * Keeps reads and changes in the ini text in memory; nothing reaches the file until UpdateFile
 * renders the whole text, checks its size and hands it to the given writer.
 */
#include "platform/IniSettings.h"

#include <utility>

namespace orvi {

TIniSettings::TIniSettings(const std::string& Content,
                           std::function<void(const std::string&)> Write)
    : FIni(Content), FWrite(std::move(Write)) {}

int32_t TIniSettings::ReadInteger(const std::string& Section, const std::string& Key,
                                  int32_t Default) const {
  return FIni.ReadInteger(Section, Key, Default);
}

void TIniSettings::SetInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  FIni.SetInteger(Section, Key, Value);
}

void TIniSettings::UpdateFile() {
  const std::string Text = FIni.Text();
  // Written, it would be a file no start reads.
  if (Text.size() > MaxSettingsBytes) throw Exception("the settings would be too large");
  // What the writer throws goes on to the caller; the changed settings stay held.
  FWrite(Text);
}

}  // namespace orvi
