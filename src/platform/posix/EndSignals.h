#pragma once

#include <array>
#include <csignal>

#include "platform/posix/Descriptor.h"

namespace orvi {

// The signals by which the desktop asks the viewer to end: kill's SIGTERM, the SIGHUP of the
// terminal it was started from closing, and Ctrl+C's SIGINT there. While this lives, each of them
// makes Descriptor() readable instead of ending the process, so that the event loop can end it as
// a close does. A second signal of the same kind ends the process at once, as before, in case the
// event loop is held up. A signal ignored at start (nohup, a shell's background job) stays
// ignored. One at a time: the signal handler writes to this one's pipe.
class TEndSignals {
 public:
  TEndSignals();
  ~TEndSignals();
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;

  // Readable once one of the signals has come; not blocking.
  int Descriptor() const { return FReadEnd.Get(); }
  // Empties the descriptor; true when a signal had come.
  bool Take();

  static constexpr std::array<int, 3> Signals{SIGTERM, SIGHUP, SIGINT};

 private:
  TDescriptor FReadEnd;
  TDescriptor FWriteEnd;
  std::array<bool, Signals.size()> FCaught{};
};

}  // namespace orvi
