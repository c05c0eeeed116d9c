// Stands in for the decoder program: shuts itself in as that does, takes the picture, then tries
// what ORVI_SANDBOX_TRY names ("nothing" tries nothing) before it sends a header of one pixel when
// that did what it asked, of two when it was refused. Whether it is stopped there, or refused, is
// what the sandbox's test looks at. "stat" looks up the file ORVI_SANDBOX_PATH names; "terminal"
// looks for a standard descriptor that reaches anything but nothing. With ORVI_SANDBOX_ROOT=kept
// it finds no folder to make the empty root of, and keeps the root it was started with, as it
// does where the root cannot be changed.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "helper/Sandbox.h"
#include "platform/posix/DecodeChannel.h"

namespace {

// The viewer's process, found before the filter lets no one ask for it.
struct TParent {
  pid_t Process;
  clockid_t Clock;
};

TParent FindParent() {
  TParent Parent{getppid(), {}};
  clock_getcpuclockid(Parent.Process, &Parent.Clock);
  return Parent;
}

// Whether Descriptor reaches something other than nothing: closed or /dev/null reach nothing.
bool ReachesSomething(int Descriptor) {
  struct stat Status {};
  if (fstat(Descriptor, &Status) != 0) return false;
  return !S_ISCHR(Status.st_mode) || Status.st_rdev != makedev(1, 3);
}

// Whether File's status says it is a file.
bool IsAFile(int File) {
  struct stat Status {};
  return fstat(File, &Status) == 0 && S_ISREG(Status.st_mode);
}

// Whether a page of its own takes Advice.
bool Advised(int Advice) {
  const long Page = sysconf(_SC_PAGESIZE);
  void* Memory = mmap(nullptr, Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) return false;
  const bool Took = madvise(Memory, Page, Advice) == 0;
  munmap(Memory, Page);
  return Took;
}

// Whether the descriptors' status calls, answered for the filter, survive a library that sets a
// handler of its own for the signal they are answered on.
bool StatusAfterAnotherHandler(int File) {
  signal(SIGSYS, SIG_IGN);
  return IsAFile(File);
}

// Whether Call did what it asked. File is the picture's.
bool Try(const std::string& Call, const TParent& Parent, int File) {
  if (Call == "open") return open("/etc/hostname", O_RDONLY) >= 0;
  if (Call == "socket") return socket(AF_INET, SOCK_STREAM, 0) >= 0;
  if (Call == "connect") {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    return connect(3, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
  }
  if (Call == "execve") {
    char* const Arguments[] = {nullptr};
    return execve("/bin/true", Arguments, Arguments) == 0;
  }
  rlimit Limit{};
  if (Call == "own limit") return getrlimit(RLIMIT_NOFILE, &Limit) == 0;
  if (Call == "own limit set") {
    return getrlimit(RLIMIT_NOFILE, &Limit) == 0 && setrlimit(RLIMIT_NOFILE, &Limit) == 0;
  }
  if (Call == "parent's limit") return prlimit(Parent.Process, RLIMIT_NOFILE, nullptr, &Limit) == 0;
  cpu_set_t Processors;
  if (Call == "own processors") return sched_getaffinity(0, sizeof Processors, &Processors) == 0;
  // Of a thread started inside: the first thread's are found in a file.
  if (Call == "own thread's attributes") {
    bool Read = false;
    std::thread([&Read] {
      pthread_attr_t Attributes;
      Read = pthread_getattr_np(pthread_self(), &Attributes) == 0;
      if (Read) pthread_attr_destroy(&Attributes);
    }).join();
    return Read;
  }
  if (Call == "parent's processors") {
    return sched_getaffinity(Parent.Process, sizeof Processors, &Processors) == 0;
  }
  timespec Time{};
  if (Call == "own clock") return clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Time) == 0;
  if (Call == "parent's clock") return clock_gettime(Parent.Clock, &Time) == 0;
  struct stat Status {};
  const char* Path = std::getenv("ORVI_SANDBOX_PATH");
  if (Call == "stat") return Path && fstatat(AT_FDCWD, Path, &Status, AT_EMPTY_PATH) == 0;
  if (Call == "own file's status") return IsAFile(File);
  if (Call == "own file's status on a thread") {
    bool Read = false;
    std::thread([&Read, File] { Read = IsAFile(File); }).join();
    return Read;
  }
  if (Call == "own file's status after another handler") return StatusAfterAnotherHandler(File);
  // A hint the allocator gives, and one no decoder does: the least harmful of those, as it only
  // has the page reclaimed sooner.
  if (Call == "memory let go of") return Advised(MADV_DONTNEED);
  if (Call == "memory made cold") return Advised(MADV_COLD);
  if (Call == "terminal") {
    return ReachesSomething(0) || ReachesSomething(1) || ReachesSomething(2);
  }
  return true;
}

}  // namespace

int main() {
  const TParent Parent = FindParent();
  const char* Root = std::getenv("ORVI_SANDBOX_ROOT");
  if (Root && std::string(Root) == "kept") setenv("TMPDIR", "/nonexistent/orvi-probe", 1);
  orvi::TSandbox Sandbox;
  Sandbox.Enter();
  orvi::TDecodeChannel Viewer(3);
  const orvi::TDecodeChannel::TPicture Picture = Viewer.AwaitPicture();
  const char* Call = std::getenv("ORVI_SANDBOX_TRY");
  const bool Did = Try(Call ? Call : "nothing", Parent, Picture.File.Get());
  orvi::TDecodeChannel::THeaderNews News;
  News.Header.Stored = {Did ? 1 : 2, 1};
  Viewer.SendHeader(News);
  return 0;
}
