#pragma once

#include <chrono>
#include <thread>

namespace orvi::test {

// How long a test waits for what another thread or process is to do before it calls it a hang:
// far beyond what the slowest, busiest machine needs, so that only a fault runs into it.
inline constexpr std::chrono::seconds Patience{60};

// Polls for a condition another thread or process makes true; false when it has not by Patience.
template <typename TCondition>
bool Eventually(TCondition Condition) {
  const auto GiveUp = std::chrono::steady_clock::now() + Patience;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= GiveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvi::test
