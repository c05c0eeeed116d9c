#include "platform/posix/EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/Types.h"

namespace orvi {
namespace {

// The writing end of the live TEndSignals' pipe, for the handler; -1 while there is none.
std::atomic<int> WriteEnd{-1};

void Caught(int /*Signal*/) {
  const int Saved = errno;
  const char Byte = 1;
  // A full pipe already says that a signal came.
  [[maybe_unused]] const ssize_t Written = write(WriteEnd.load(), &Byte, 1);
  errno = Saved;
}

[[noreturn]] void Fail(const char* What) {
  throw Exception(std::string("Cannot ") + What + ": " + std::strerror(errno));
}

bool Ignored(int Signal) {
  struct sigaction Current {};
  return sigaction(Signal, nullptr, &Current) == 0 && Current.sa_handler == SIG_IGN;
}

}  // namespace

TEndSignals::TEndSignals() {
  std::array<int, 2> Ends{};
  if (pipe2(Ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) Fail("make the signal pipe");
  FReadEnd = TDescriptor(Ends[0]);
  FWriteEnd = TDescriptor(Ends[1]);
  int Expected = -1;
  if (!WriteEnd.compare_exchange_strong(Expected, FWriteEnd.Get())) {
    throw Exception("The end signals are already taken");
  }
  struct sigaction Action {};
  Action.sa_handler = Caught;
  sigemptyset(&Action.sa_mask);
  // SA_RESETHAND: the next one of the same signal has its usual effect.
  Action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t I = 0; I < Signals.size(); ++I) {
    FCaught[I] = !Ignored(Signals[I]) && sigaction(Signals[I], &Action, nullptr) == 0;
  }
}

TEndSignals::~TEndSignals() {
  for (size_t I = 0; I < Signals.size(); ++I) {
    if (FCaught[I]) std::signal(Signals[I], SIG_DFL);
  }
  WriteEnd.store(-1);
}

bool TEndSignals::Take() {
  bool Came = false;
  char Bytes[16];
  while (read(FReadEnd.Get(), Bytes, sizeof Bytes) > 0) Came = true;
  return Came;
}

}  // namespace orvi
