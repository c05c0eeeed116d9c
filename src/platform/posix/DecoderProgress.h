#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>

namespace orvi {

// Tells a decoder process that gets on from one that has stalled, while the viewer waits for it:
// it has stalled once Limit has passed without a word over the channel either way and without a
// moment on a processor. One at work in silence (a library decoding a whole picture in one call)
// gets on, however long that takes; one asleep, blocked or waiting for what never comes has
// stalled, whatever the size of its picture.
class TDecoderProgress {
 public:
  // Watches nothing: never stalls.
  TDecoderProgress() = default;
  TDecoderProgress(pid_t Process, std::chrono::milliseconds Limit);

  // A record went to the decoder or came from it.
  void Heard();
  // Whether it has stalled; looks at the processor time it has used.
  bool Stalled();

 private:
  // Nanoseconds on a processor so far; none once the process cannot be looked at.
  std::optional<int64_t> ProcessorTime() const;

  std::optional<clockid_t> FClock;
  std::chrono::milliseconds FLimit{0};
  std::chrono::steady_clock::time_point FLastSign;
  std::optional<int64_t> FLastProcessorTime;
};

}  // namespace orvi
