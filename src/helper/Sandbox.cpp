#include "helper/Sandbox.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/Types.h"
#include "helper/SandboxTrap.h"
#include "pictures/Budget.h"

namespace orvi {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Beside the largest picture and the work its decode may need: thread stacks, the libraries'
// own tables, the allocator's arenas.
constexpr uint64_t HeadroomBytes = uint64_t{512} << 20;
// The allocator keeps an arena of 64 MiB address space for each thread that allocates; two
// bound what the decoding threads reserve.
constexpr int Arenas = 2;

// The calls decoding needs, whatever their arguments.
constexpr int Allowed[] = {
    SCMP_SYS(read),
    SCMP_SYS(pread64),
    SCMP_SYS(readv),
    SCMP_SYS(write),
    SCMP_SYS(writev),
    SCMP_SYS(sendmsg),
    SCMP_SYS(sendto),
    SCMP_SYS(recvmsg),
    SCMP_SYS(recvfrom),
    SCMP_SYS(lseek),
    SCMP_SYS(fstat),
    SCMP_SYS(close),
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(brk),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(nanosleep),
    SCMP_SYS(getrandom),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(sysinfo),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(membarrier),
    SCMP_SYS(getrlimit),
    // The toolkit's threads (it converts and fills large pictures on a pool of them) wake each
    // other through a counter of their own.
    SCMP_SYS(eventfd2),
    // A pipe inside the process, to no one else: the address sanitizer tests memory through one.
    SCMP_SYS(pipe2),
};

struct TFilterRelease {
  void operator()(scmp_filter_ctx Filter) const { seccomp_release(Filter); }
};
using TFilter = std::unique_ptr<std::remove_pointer_t<scmp_filter_ctx>, TFilterRelease>;

void Add(const TFilter& Filter, uint32_t Action, int Call, std::initializer_list<scmp_arg_cmp> If) {
  if (seccomp_rule_add_array(Filter.get(), Action, Call, static_cast<unsigned>(If.size()),
                             If.begin()) != 0) {
    throw Exception("cannot set the decoder's system call filter");
  }
}

// The clocks numbered below this are the system's and the caller's own CPU clocks; the kernel
// reads a negative number as the CPU clock of the process or thread it names.
constexpr scmp_datum_t ClockCount = 16;

// The calls that could name another process, allowed for this one only: 0 names the caller.
void AddOwnProcessOnly(const TFilter& Filter) {
  // Its own limits read, never set (a privileged decoder could lift its own memory cap).
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64),
      {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
  // A thread's attributes, as pthread_getattr_np reads them, name the thread by its number:
  // told the call is not there, it leaves the processors out.
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(sched_getaffinity), {SCMP_A0(SCMP_CMP_EQ, 0)});
  Add(Filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(sched_getaffinity), {SCMP_A0(SCMP_CMP_NE, 0)});
  // A CPU clock named by a thread's number (pthread_getcpuclockid) is refused as one of another
  // process is: the filter cannot tell the two apart.
  for (const int Call :
       {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep)}) {
    Add(Filter, SCMP_ACT_ALLOW, Call, {SCMP_A0(SCMP_CMP_LT, ClockCount)});
    Add(Filter, SCMP_ACT_ERRNO(EINVAL), Call, {SCMP_A0(SCMP_CMP_GE, ClockCount)});
  }
}

// The advice on its memory that the decoders give: the allocator lets pages go, the address
// sanitizer keeps its shadow out of huge pages and core dumps, and the decode fills the picture's
// shared memory ahead of its rows.
constexpr scmp_datum_t Advices[] = {MADV_DONTNEED, MADV_NOHUGEPAGE, MADV_DONTDUMP,
                                    MADV_POPULATE_READ, MADV_POPULATE_WRITE};
static_assert(std::is_sorted(std::begin(Advices), std::end(Advices)));

// Any other advice is refused as one the kernel does not know, and the library that gave it goes
// on without: some (MADV_HWPOISON, MADV_SOFT_OFFLINE) would take a page shared with the viewer
// away from both. The filter compares one value at a time, so the advice refused is named below,
// between and above those allowed.
void AddAdvices(const TFilter& Filter) {
  const auto Refuse = [&Filter](scmp_arg_cmp If) {
    Add(Filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(madvise), {If});
  };
  Refuse(SCMP_A2(SCMP_CMP_LT, Advices[0]));
  for (size_t Index = 0; Index < std::size(Advices); ++Index) {
    Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(madvise), {SCMP_A2(SCMP_CMP_EQ, Advices[Index])});
    if (Index + 1 == std::size(Advices)) break;
    for (scmp_datum_t Between = Advices[Index] + 1; Between < Advices[Index + 1]; ++Between) {
      Refuse(SCMP_A2(SCMP_CMP_EQ, Between));
    }
  }
  Refuse(SCMP_A2(SCMP_CMP_GT, Advices[std::size(Advices) - 1]));
}

// A handler of the signal the filter traps calls with may be asked about, never replaced: the
// descriptors' status calls are answered there.
void AddSignalHandlers(const TFilter& Filter) {
  constexpr auto Trapped = static_cast<scmp_datum_t>(SIGSYS);
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), {SCMP_A0(SCMP_CMP_NE, Trapped)});
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction),
      {SCMP_A0(SCMP_CMP_EQ, Trapped), SCMP_A1(SCMP_CMP_EQ, 0)});
  Add(Filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(rt_sigaction),
      {SCMP_A0(SCMP_CMP_EQ, Trapped), SCMP_A1(SCMP_CMP_NE, 0)});
}

// The calls allowed with some arguments only.
void AddNarrowed(const TFilter& Filter) {
  // Memory that can be written or read, never run: no code is loaded after this. A library
  // that asks for memory to run (a JIT) is told no and goes its slower way.
  for (const int Call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
    Add(Filter, SCMP_ACT_ALLOW, Call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    Add(Filter, SCMP_ACT_ERRNO(EPERM), Call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)});
  }
  // Threads of this process, never another process.
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(clone),
      {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
  // Its arguments cannot be looked at: the C library falls back to clone.
  Add(Filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});
  // The status of descriptors already open, as the C library asks for it, answered by the
  // trap's handler; a name given is looked up by no one.
  Add(Filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), {});
  AddAdvices(Filter);
  for (const int Command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL}) {
    Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl),
        {SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(Command))});
  }
  // Whether an output is a terminal: it is not.
  Add(Filter, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), {});
  // Nothing can be opened: a library that looks for a file after all (a font a drawing names
  // that was not loaded ahead) is told no and does without, as it does for a file not there.
  for (const int Call : {SCMP_SYS(open), SCMP_SYS(openat)}) {
    Add(Filter, SCMP_ACT_ERRNO(EACCES), Call, {});
  }
  AddOwnProcessOnly(Filter);
  // A thread's own signal, as abort() raises it.
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill),
      {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))});
  AddSignalHandlers(Filter);
  // A decoder's threads name themselves.
  Add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
}

uint64_t MappedBytes() {
  std::ifstream Status("/proc/self/statm");
  uint64_t Pages = 0;
  Status >> Pages;
  return Pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void CapAddressSpace() {
  // AddressSanitizer's shadow takes terabytes of address space: a sanitized build goes uncapped.
  if (Sanitized) return;
  const auto Picture = static_cast<uint64_t>(MaxImageBytes);
  const uint64_t Cap = MappedBytes() + Picture + Picture / 4 + HeadroomBytes;
  const rlimit Limit{Cap, Cap};
  if (setrlimit(RLIMIT_AS, &Limit) != 0) throw Exception("cannot cap the decoder's memory");
}

// A folder made and removed at once, held open: taken as the root, it has no names in it, and
// none can be made in a folder removed. Made before the process has a user namespace of its own,
// in which it could make no file. None where no folder can be made.
TDescriptor RemovedFolder() {
  const char* Temporary = std::getenv("TMPDIR");
  std::string Name = std::string(Temporary ? Temporary : "/tmp") + "/orvi-root-XXXXXX";
  if (mkdtemp(Name.data()) == nullptr) return TDescriptor();
  TDescriptor Folder(open(Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  rmdir(Name.c_str());
  return Folder;
}

// Takes Folder as the working folder and the root, so that no name, from the root or from the
// working folder, finds a file. Where the process may not change its root, it keeps the one it
// has: the filter still opens nothing, and its trap tells any name it finds nothing.
// Whether it took the root.
bool TakeRoot(const TDescriptor& Folder) {
  return Folder.Get() >= 0 && fchdir(Folder.Get()) == 0 && chroot(".") == 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak checker stops the process with ptrace from a process of its own, which the filter
// forbids: the decoders' leaks are looked for in their unit tests instead.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

TSandbox::TSandbox() : FEmptyRoot(RemovedFolder()) {
  constexpr int Others = CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS;
  // A user namespace lets an unprivileged process have the others; a privileged one may have
  // them without it, and a kernel that allows neither leaves the process where it is.
  if (unshare(CLONE_NEWUSER | Others) != 0) unshare(Others);
}

void TSandbox::Enter() {
  mallopt(M_ARENA_MAX, Arenas);
  CapAddressSpace();
  // Once the memory is measured, which is read from a file.
  TakeRoot(FEmptyRoot);
  FEmptyRoot = TDescriptor();
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    throw Exception("cannot keep the decoder from new privileges");
  }
  const TFilter Filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!Filter || seccomp_attr_set(Filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) {
    throw Exception("cannot set the decoder's system call filter");
  }
  for (const int Call : Allowed) Add(Filter, SCMP_ACT_ALLOW, Call, {});
  AddNarrowed(Filter);
  AnswerTrappedStatusCalls();
  if (seccomp_load(Filter.get()) != 0)
    throw Exception("cannot set the decoder's system call filter");
}

}  // namespace orvi
