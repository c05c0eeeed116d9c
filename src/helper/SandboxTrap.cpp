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

// Where the interrupted thread's registers hold a call's first four arguments and its result.
#if defined(__x86_64__)
using TRegister = greg_t;
TRegister* RegistersOf(ucontext_t& Context) { return Context.uc_mcontext.gregs; }
constexpr int ArgumentRegisters[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
constexpr int ResultRegister = REG_RAX;
#elif defined(__aarch64__)
using TRegister = unsigned long long;  // NOLINT(google-runtime-int): the kernel's own type
TRegister* RegistersOf(ucontext_t& Context) { return Context.uc_mcontext.regs; }
constexpr int ArgumentRegisters[] = {0, 1, 2, 3};
constexpr int ResultRegister = 0;
#else
#error "the decoder's trapped status calls are answered on x86-64 and AArch64 only"
#endif

// The si_code of a signal the filter raised (the kernel's SYS_SECCOMP, which the C library's
// headers leave out).
constexpr int FilterRaised = 1;

// The trapped call's arguments and its result, in the registers it was made with.
struct TTrappedCall {
  int Number;
  TRegister* Registers;

  [[nodiscard]] TRegister Argument(int Index) const { return Registers[ArgumentRegisters[Index]]; }
  void Answer(long Result) const { Registers[ResultRegister] = static_cast<TRegister>(Result); }
};

// The descriptor's status, read with the call that cannot look a name up; -errno when it fails.
// errno is the interrupted code's and is left as it found it.
long DescriptorStatus(TRegister Descriptor, TRegister Status) {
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
  const TTrappedCall Call{Info->si_syscall, RegistersOf(*static_cast<ucontext_t*>(Context))};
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
