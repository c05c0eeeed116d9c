#pragma once

#include <chrono>
#include <optional>

namespace orvi {

// How long a folder's entries must stay unchanged before the catalogue is read again: a copy of a
// thousand files is one reading, not a thousand.
inline constexpr std::chrono::milliseconds FolderSettleTime{250};
// A folder that never stays unchanged that long (a log renamed ten times a second) is read at the
// latest this long after the first change of a burst, so that a picture saved into it is reached.
inline constexpr std::chrono::milliseconds FolderSettleMost{1000};

// When a burst of changes of the watched folder is to be read. The watcher tells it each change
// as it comes, sets its one timer to the wait it gets back, and says when the folder is read.
class TFolderSettle {
 public:
  using TClock = std::chrono::steady_clock;
  // A change at Now: how long from Now until the folder is to be read.
  std::chrono::milliseconds Changed(TClock::time_point Now);
  // The folder is read, or another one is watched: the next change begins a new burst.
  void Read() { FFirst.reset(); }

 private:
  // The first change of the burst under way; none between bursts.
  std::optional<TClock::time_point> FFirst;
};

}  // namespace orvi
