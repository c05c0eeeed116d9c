#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "pictures/PictureJobs.h"

namespace orvi::test {

// The pictures as the viewer on this machine decodes them: one host shared by every test, which
// holds nothing of a test's own.
IPictureHost& PictureHost();

// The jobs as the viewer runs them on this machine, with what tests look at: whether they are
// idle, how many decodes they began, how many neighbours they hold, and each batch of rows as it
// is handed over.
class TObservedJobs : public PictureJobs {
 public:
  explicit TObservedJobs(int64_t MaxAhead = MaxAheadBytes);
  ~TObservedJobs();
  TObservedJobs(const TObservedJobs&) = delete;
  TObservedJobs& operator=(const TObservedJobs&) = delete;

  using PictureJobs::Decodes;
  using PictureJobs::Held;
  using PictureJobs::WaitIdle;
  // Hook is called on the worker, without the jobs' lock, each time more rows of a picture are
  // there.
  void OnRows(std::function<void(const TPictureJob&, int32_t)> Hook);

 protected:
  void RowsDone(const TPictureJob& Job, int32_t Rows) override;

 private:
  std::mutex FLock;
  std::function<void(const TPictureJob&, int32_t)> FOnRows;
};

}  // namespace orvi::test
