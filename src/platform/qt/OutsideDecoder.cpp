#include "platform/qt/OutsideDecoder.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "platform/qt/ImageMemory.h"

extern char** environ;

namespace orvi {
namespace {

// The descriptors the decoder program finds: the picture file on 0, its socket to the viewer on
// 3, the shared pixels' memory object on 4.
constexpr int PictureInChild = 0;
constexpr int SocketInChild = 3;
constexpr int PixelsInChild = 4;

std::mutex ProgramLock;
std::string ChosenProgram;

std::string ExecutableFolder() {
  std::array<char, PATH_MAX> Path{};
  const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size() - 1);
  if (Length <= 0) return {};
  const std::string Executable(Path.data(), static_cast<size_t>(Length));
  return Executable.substr(0, Executable.find_last_of('/'));
}

std::string FoundProgram() {
  const std::string Folder = ExecutableFolder();
  // A build that is not installed, run from a copy elsewhere (as tests and benchmarks do), uses
  // the program where the build made it.
  for (const std::string& Candidate :
       {Folder + "/orvi-decode", Folder + "/../libexec/orvi/orvi-decode",
        std::string(ORVI_BUILT_DECODER)}) {
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return {};
}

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

}  // namespace

void SetDecoderProgram(const std::string& Program) {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  ChosenProgram = Program;
}

std::string DecoderProgram() {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  if (ChosenProgram.empty()) ChosenProgram = FoundProgram();
  return ChosenProgram;
}

TOutsideDecoder::TChild::~TChild() {
  End();
  if (Socket >= 0) close(Socket);
  if (Pixels >= 0) close(Pixels);
}

void TOutsideDecoder::TChild::End() {
  if (Process <= 0) return;
  kill(Process, SIGKILL);
  while (waitpid(Process, nullptr, 0) < 0 && errno == EINTR) {
  }
  Process = -1;
}

TOutsideDecoder::TOutsideDecoder(int File, const std::string& Format, const TCancel* Cancel) {
  const std::string Program = DecoderProgram();
  if (Program.empty()) throw Exception("the decoder program is not installed");
  std::array<int, 2> Pair{-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair.data()) != 0) {
    throw Exception("cannot start the decoder");
  }
  FChild.Socket = Pair[0];
  FChild.Pixels = memfd_create("orvi-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  TSpawnActions Actions;
  posix_spawn_file_actions_adddup2(Actions.Get(), File, PictureInChild);
  // Whatever a library prints goes nowhere; the records have their own socket.
  posix_spawn_file_actions_addopen(Actions.Get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(Actions.Get(), Pair[1], SocketInChild);
  posix_spawn_file_actions_adddup2(Actions.Get(), FChild.Pixels, PixelsInChild);
  posix_spawn_file_actions_addclosefrom_np(Actions.Get(), PixelsInChild + 1);
  std::string ProgramArgument = Program;
  std::string FormatArgument = Format;
  std::array<char*, 3> Arguments{ProgramArgument.data(), FormatArgument.data(), nullptr};
  const int Failed = FChild.Pixels < 0 ? errno
                                       : posix_spawn(&FChild.Process, Program.c_str(),
                                                     Actions.Get(), nullptr, Arguments.data(),
                                                     environ);
  close(Pair[1]);
  if (Failed != 0) {
    FChild.Process = -1;
    throw Exception("cannot start the decoder");
  }
  FChannel = std::make_unique<TDecodeChannel>(FChild.Socket);
  FHeader = FChannel->AwaitHeader(Cancel);
}

QImage TOutsideDecoder::Allocate() {
  if (FAllocated) throw Exception("the decoder's pixels are already handed out");
  QImage Image = SharedImage(FChild.Pixels, FHeader.Shown(), FHeader.StraightFormat(), true);
  FChannel->SendGo();
  FAllocated = true;
  return Image;
}

int32_t TOutsideDecoder::DecodeRows(QImage& Target, int32_t, const TCancel& Cancel) {
  if (!FDone) {
    if (!FAllocated || Target.isNull()) throw Exception("no memory for the decoder's pixels");
    FChannel->AwaitDone(&Cancel);
    // Once done, nothing may change the pixels any more.
    FChild.End();
    FDone = true;
  }
  return FHeader.Stored.height();
}

}  // namespace orvi
