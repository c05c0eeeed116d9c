#pragma once

#include "base/Types.h"

namespace orvi {

class ISettings;

// The picture file endings the catalogue lists.
class TOrviConfig {
 public:
  TOrviConfig();
  const TStringList& Extensions() const { return FExtensions; }
  void LoadSettings(const ISettings& Settings);
  void SaveSettings(ISettings& Settings);

 private:
  TStringList FExtensions;
};

}  // namespace orvi
