#include "platform/posix/DecoderProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/Types.h"
#include "platform/posix/DecodeChannel.h"

namespace orvi {
namespace {

// The descriptor the decoder program finds its socket to the viewer on.
constexpr int SocketInChild = 3;
// The socket's other end is placed at or above this before it is set as the child's: on 0, 1 or
// 2 it would be replaced by /dev/null, and on 3 placing it would keep it closed on exec.
constexpr int ClearOfTheChilds = 10;

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions{};
};

class TSpawnAttributes {
 public:
  TSpawnAttributes() { posix_spawnattr_init(&FAttributes); }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&FAttributes); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &FAttributes; }

 private:
  posix_spawnattr_t FAttributes{};
};

pid_t Spawn(const std::string& Program, int ChildEnd) {
  TSpawnActions Actions;
  posix_spawn_file_actions_addopen(Actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  // Whatever a library prints goes nowhere, and a decoder taken over reaches nothing the user
  // sees (the viewer's error output is the user's terminal or log): what it has to say goes
  // over the socket, in records the viewer checks.
  for (const int Output : {1, 2}) {
    posix_spawn_file_actions_addopen(Actions.Get(), Output, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(Actions.Get(), ChildEnd, SocketInChild);
  posix_spawn_file_actions_addclosefrom_np(Actions.Get(), SocketInChild + 1);
  // A group of its own, so that whatever it starts ends with it.
  TSpawnAttributes Attributes;
  posix_spawnattr_setflags(Attributes.Get(), POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(Attributes.Get(), 0);
  std::string ProgramArgument = Program;
  std::string VersionArgument = DecodeChannelVersion;
  std::array<char*, 3> Arguments{ProgramArgument.data(), VersionArgument.data(), nullptr};
  pid_t Process = -1;
  if (posix_spawn(&Process, Program.c_str(), Actions.Get(), Attributes.Get(), Arguments.data(),
                  environ) != 0) {
    return -1;
  }
  return Process;
}

std::mutex WaitingLock;
// One process of each program waits: the small one's and the full one's pictures alternate in a
// folder of several formats.
std::map<std::string, std::unique_ptr<TDecoderProcess>> Waiting;
// Counts the ends of the waiting process, so that one started from a program since replaced is
// not kept.
uint64_t WaitingGeneration = 0;
bool WaitingHeld = false;
// The programs asked for while held.
std::set<std::string> HeldPrograms;

}  // namespace

void StartWaitingDecoder(const std::string& Program) {
  uint64_t Generation = 0;
  {
    const std::lock_guard<std::mutex> Guard(WaitingLock);
    if (Waiting[Program]) return;
    if (WaitingHeld) {
      HeldPrograms.insert(Program);
      return;
    }
    Generation = WaitingGeneration;
  }
  std::unique_ptr<TDecoderProcess> Next;
  try {
    Next = std::make_unique<TDecoderProcess>(Program);
  } catch (const Exception&) {
    return;
  }
  // One not kept ends as Next goes, after the lock is let go of.
  const std::lock_guard<std::mutex> Guard(WaitingLock);
  if (!Waiting[Program] && Generation == WaitingGeneration) Waiting[Program] = std::move(Next);
}

TDecoderProcess::TDecoderProcess(const std::string& Program) : FProgram(Program) {
  std::array<int, 2> Pair{-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair.data()) != 0) {
    throw Exception("cannot start the decoder");
  }
  FSocket = TDescriptor(Pair[0]);
  const TDescriptor Made(Pair[1]);
  const TDescriptor ChildEnd(fcntl(Made.Get(), F_DUPFD_CLOEXEC, ClearOfTheChilds));
  if (ChildEnd.Get() < 0) throw Exception("cannot start the decoder");
  FProcess = Spawn(Program, ChildEnd.Get());
  if (FProcess < 0) throw Exception("cannot start the decoder");
}

TDecoderProcess::~TDecoderProcess() { End(); }

bool TDecoderProcess::Running() {
  if (FProcess <= 0) return false;
  // Looked at without reaping it, so that its number still names its group when that is ended.
  siginfo_t Ended{};
  int Result = -1;
  do {
    Result = waitid(P_PID, static_cast<id_t>(FProcess), &Ended, WEXITED | WNOHANG | WNOWAIT);
  } while (Result < 0 && errno == EINTR);
  if (Result == 0 && Ended.si_pid == 0) return true;
  End();
  return false;
}

void TDecoderProcess::End() {
  if (FProcess <= 0) return;
  // The process itself as well as its group: it may have left the group, and it is not reaped
  // before it has ended.
  kill(-FProcess, SIGKILL);
  kill(FProcess, SIGKILL);
  while (waitpid(FProcess, nullptr, 0) < 0 && errno == EINTR) {
  }
  FProcess = -1;
}

std::unique_ptr<TDecoderProcess> TakeDecoderProcess(const std::string& Program) {
  std::unique_ptr<TDecoderProcess> Taken;
  {
    const std::lock_guard<std::mutex> Guard(WaitingLock);
    Taken = std::move(Waiting[Program]);
  }
  if (!Taken || !Taken->Running()) {
    Taken = std::make_unique<TDecoderProcess>(Program);
  }
  return Taken;
}

void EndWaitingDecoder() {
  std::map<std::string, std::unique_ptr<TDecoderProcess>> Ended;
  const std::lock_guard<std::mutex> Guard(WaitingLock);
  Ended = std::move(Waiting);
  Waiting.clear();
  HeldPrograms.clear();
  ++WaitingGeneration;
}

void HoldWaitingDecoders() {
  const std::lock_guard<std::mutex> Guard(WaitingLock);
  WaitingHeld = true;
}

void ReleaseWaitingDecoders() {
  std::set<std::string> Asked;
  {
    const std::lock_guard<std::mutex> Guard(WaitingLock);
    WaitingHeld = false;
    Asked.swap(HeldPrograms);
  }
  for (const std::string& Program : Asked) StartWaitingDecoder(Program);
}

}  // namespace orvi
