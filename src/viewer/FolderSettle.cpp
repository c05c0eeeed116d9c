#include "viewer/FolderSettle.h"

#include <algorithm>

namespace orvi {

std::chrono::milliseconds TFolderSettle::Changed(TClock::time_point Now) {
  if (!FFirst) FFirst = Now;
  // Each change puts the reading off again, so that a burst is read once it is over, but never
  // past the ceiling counted from its first change.
  const auto Latest =
      std::chrono::ceil<std::chrono::milliseconds>(*FFirst + FolderSettleMost - Now);
  return std::clamp(Latest, std::chrono::milliseconds{0}, FolderSettleTime);
}

}  // namespace orvi
