#include "helper/SandboxTrap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>

#include "base/Types.h"

namespace orvi {
namespace {

#if !defined(__x86_64__)
#error "the decoder's trapped status calls are answered on x86-64 only"
#endif

// The si_code of a signal the filter raised (the kernel's SYS_SECCOMP, which the C library's
// headers leave out).
constexpr int FilterRaised = 1;

// The trapped call's arguments and its result, in the registers it was made with.
struct TTrappedCall {
  int Number;
  greg_t* Registers;

  [[nodiscard]] greg_t Argument(int Index) const {
    constexpr int Order[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
    return Registers[Order[Index]];
  }
  void Answer(long Result) const { Registers[REG_RAX] = Result; }
};

// The descriptor's status, read with the call that cannot look a name up; -errno when it fails.
// errno is the interrupted code's and is left as it found it.
long DescriptorStatus(greg_t Descriptor, greg_t Status) {
  const int Interrupted = errno;
  const long Result = syscall(SYS_fstat, Descriptor, Status) == 0 ? 0 : -errno;
  errno = Interrupted;
  return Result;
}

// newfstatat(Descriptor, Name, Status, Flags): with an empty or no name and AT_EMPTY_PATH, the
// status of Descriptor; with a name, nothing found.
long Answered(const TTrappedCall& Call) {
  if (Call.Number != SYS_newfstatat) return -ENOSYS;
  // The register holds the caller's pointer to the name.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* Name = reinterpret_cast<const char*>(Call.Argument(1));
  const bool Empty = Name == nullptr || *Name == '\0';
  if (!Empty || (Call.Argument(3) & AT_EMPTY_PATH) == 0) return -ENOENT;
  return DescriptorStatus(Call.Argument(0), Call.Argument(2));
}

// Only the kernel's own signal has a call to answer in its registers; one sent by a process is
// let be.
void AnswerTrapped(int, siginfo_t* Info, void* Context) {
  if (Info->si_code != FilterRaised) return;
  const TTrappedCall Call{Info->si_syscall, static_cast<ucontext_t*>(Context)->uc_mcontext.gregs};
  Call.Answer(Answered(Call));
}

}  // namespace

void AnswerTrappedStatusCalls() {
  struct sigaction Action {};
  Action.sa_sigaction = AnswerTrapped;
  Action.sa_flags = SA_SIGINFO;
  sigfillset(&Action.sa_mask);
  if (sigaction(SIGSYS, &Action, nullptr) != 0) {
    throw Exception("cannot answer the decoder's trapped system calls");
  }
}

}  // namespace orvi
