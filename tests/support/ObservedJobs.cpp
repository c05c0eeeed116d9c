/*
 * Runs the picture jobs on one shared Qt host and forwards each report of finished rows to a hook
 * that a test can set from another thread.
 */
#include "support/ObservedJobs.h"

#include <utility>

#include "platform/qt/QtPictureHost.h"
#include "support/HostSystem.h"

namespace orvi::test {

IPictureHost& PictureHost() {
  static TQtPictureHost Host;
  return Host;
}

TObservedJobs::TObservedJobs(int64_t MaxAhead)
    : PictureJobs(HostSystem(), PictureHost(), MaxAhead) {}

// The workers call RowsDone, which must not outlive this part of the jobs.
TObservedJobs::~TObservedJobs() { Stop(); }

void TObservedJobs::OnRows(std::function<void(const TPictureJob&, int32_t)> Hook) {
  const std::lock_guard<std::mutex> Guard(FLock);
  FOnRows = std::move(Hook);
}

void TObservedJobs::RowsDone(const TPictureJob& Job, int32_t Rows) {
  // Called from a copy outside the lock, so a hook that blocks for long does not stall OnRows.
  std::function<void(const TPictureJob&, int32_t)> Hook;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Hook = FOnRows;
  }
  if (Hook) Hook(Job, Rows);
}

}  // namespace orvi::test
