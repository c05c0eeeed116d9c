#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "viewer/FolderSettle.h"

namespace orvi {
namespace {

using std::chrono::milliseconds;

// The watcher's side of it, on a clock of the test's own: changes come at the given times (in
// milliseconds from the first), the timer is set to each wait told, and when it runs out before
// the next change the folder is read. The times of the readings.
std::vector<int64_t> ReadingsFor(const std::vector<int64_t>& Changes, int64_t Until) {
  const TFolderSettle::TClock::time_point Start{};
  TFolderSettle Settle;
  std::vector<int64_t> Readings;
  int64_t Due = -1;
  size_t Next = 0;
  for (int64_t Now = 0; Now <= Until; ++Now) {
    if (Due == Now) {
      Readings.push_back(Now);
      Settle.Read();
      Due = -1;
    }
    for (; Next < Changes.size() && Changes[Next] == Now; ++Next) {
      Due = Now + Settle.Changed(Start + milliseconds(Now)).count();
    }
  }
  return Readings;
}

std::vector<int64_t> Every(int64_t Step, int64_t Until) {
  std::vector<int64_t> Times;
  for (int64_t T = 0; T <= Until; T += Step) Times.push_back(T);
  return Times;
}

TEST(FolderSettle, ABurstIsReadOnceItIsQuietOrASecondAfterItsFirstChange) {
  struct Case {
    const char* What;
    std::vector<int64_t> Changes;
    int64_t Until;
    std::vector<int64_t> Readings;
  };
  const Case Cases[] = {
      {"one change", {0}, 2000, {250}},
      {"a short burst, read once it is quiet", {0, 50, 100, 200}, 2000, {450}},
      {"two bursts apart", {0, 10, 600, 620}, 2000, {260, 870}},
      {"a change just before the quiet ends", {0, 249}, 2000, {499}},
      {"changes every 100 ms without end", Every(100, 3500), 3500, {1000, 2000, 3000}},
      {"changes every millisecond without end", Every(1, 2500), 2500, {1000, 2000}},
      {"a burst whose quiet would end past the second", {0, 200, 400, 600, 800, 950}, 2000, {1000}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(ReadingsFor(C.Changes, C.Until), C.Readings);
  }
}

}  // namespace
}  // namespace orvi
