#pragma once

#include "base/Types.h"

namespace orvi {

class TIniFile;

// The picture file endings the catalogue lists.
class TOrviConfig {
 public:
  TOrviConfig();
  const TStringList& Extensions() const { return FExtensions; }
  void LoadSettings(TIniFile& Ini);
  void SaveSettings(TIniFile& Ini);

 private:
  TStringList FExtensions;
};

}  // namespace orvi
