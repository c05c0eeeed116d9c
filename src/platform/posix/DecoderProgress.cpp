/*
 * Judges progress by two signs, a record heard and processor time that has moved since the last
 * look; either restarts the one clock that Stalled holds against the limit.
 */
#include "platform/posix/DecoderProgress.h"

namespace orvi {

TDecoderProgress::TDecoderProgress(pid_t Process, std::chrono::milliseconds Limit)
    : FLimit(Limit), FLastSign(std::chrono::steady_clock::now()) {
  clockid_t Clock{};
  // A system that cannot tell a process's processor time leaves the records alone to tell.
  if (clock_getcpuclockid(Process, &Clock) == 0) FClock = Clock;
  FLastProcessorTime = ProcessorTime();
}

void TDecoderProgress::Heard() { FLastSign = std::chrono::steady_clock::now(); }

bool TDecoderProgress::Stalled() {
  if (FLimit.count() <= 0) return false;
  const auto Now = std::chrono::steady_clock::now();
  const std::optional<int64_t> Used = ProcessorTime();
  // An unreadable time is no sign of life: with a limit of 5 s and the last record 5 s ago, it has
  // stalled.
  if (Used && Used != FLastProcessorTime) {
    FLastProcessorTime = Used;
    FLastSign = Now;
  }
  return Now - FLastSign >= FLimit;
}

std::optional<int64_t> TDecoderProgress::ProcessorTime() const {
  timespec Used{};
  if (!FClock || clock_gettime(*FClock, &Used) != 0) return std::nullopt;
  return int64_t{Used.tv_sec} * 1'000'000'000 + Used.tv_nsec;
}

}  // namespace orvi
