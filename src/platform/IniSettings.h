#pragma once

#include <functional>
#include <string>

#include "platform/IniFile.h"
#include "viewer/Platform.h"

namespace orvi {

// Settings held as ini text; how the text reaches the file is left to the store that made them.
class TIniSettings : public ISettings {
 public:
  // Write replaces the file with the text it is given, or throws Exception and leaves it as it
  // was. UpdateFile throws Exception instead for a text past MaxSettingsBytes.
  TIniSettings(const std::string& Content, std::function<void(const std::string&)> Write);

  int32_t ReadInteger(const std::string& Section, const std::string& Key,
                      int32_t Default) const override;
  void SetInteger(const std::string& Section, const std::string& Key, int32_t Value) override;
  void UpdateFile() override;

 private:
  TIniFile FIni;
  std::function<void(const std::string&)> FWrite;
};

}  // namespace orvi
