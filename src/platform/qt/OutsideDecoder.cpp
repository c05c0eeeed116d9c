/*
 * Runs one picture's decode in a child process and steers it through a socket and a shared memory
 * object. The constructor finds the program, sets up the descriptors, spawns the child and waits
 * for its header. Allocate then checks the size, wraps the shared memory in an image and sends the
 * go-ahead, and DecodeRows waits for the finish and ends the child. FChild owns the process and
 * descriptors throughout, while the program path and time limits are shared by all decoders under
 * one lock.
 */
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

#include "platform/qt/DecoderRegistry.h"
#include "platform/qt/ImageMemory.h"
#include "platform/qt/QtPicture.h"

extern char** environ;

namespace orvi {
namespace {

// The descriptors the decoder program finds: the picture file on 0, its socket to the viewer on
// 3, the shared pixels' memory object on 4.
constexpr int PictureInChild = 0;
constexpr int SocketInChild = 3;
constexpr int PixelsInChild = 4;
// Descriptors are placed at or above this before the child's are set, so that setting one
// cannot close another.
constexpr int ClearOfTheChilds = 10;
// The records' layout; a decoder program of another version refuses to decode.
constexpr const char* ChannelVersion = "1";

std::mutex ProgramLock;
std::string ChosenProgram;
TDecoderTimeLimits TimeLimits;
// Beyond the fixed time, half a second a megapixel: several times what the decoders need.
constexpr int64_t MillisecondsPerMegapixel = 500;

TDecodeChannel::TDeadline After(std::chrono::milliseconds Limit) {
  return std::chrono::steady_clock::now() + Limit;
}

// Takes over Descriptor on success: the old number is closed and the new one, 10 or higher,
// returned. On failure the old one stays open and still belongs to the caller.
int ClearOfChilds(int Descriptor) {
  const int Moved = fcntl(Descriptor, F_DUPFD_CLOEXEC, ClearOfTheChilds);
  if (Moved < 0) throw Exception("cannot start the decoder");
  close(Descriptor);
  return Moved;
}

std::string ExecutableFolder() {
  std::array<char, PATH_MAX> Path{};
  // readlink writes no terminating null, so the string is built from the returned length.
  // "/usr/bin/orvi" gives "/usr/bin".
  const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size() - 1);
  if (Length <= 0) return {};
  const std::string Executable(Path.data(), static_cast<size_t>(Length));
  return Executable.substr(0, Executable.find_last_of('/'));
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

std::string FindDecoderProgram(const std::string& Folder) {
  for (const std::string& Candidate :
       {Folder + "/orvi-decode", Folder + "/" + ORVI_DECODER_FROM_BIN + "/orvi-decode"}) {
    // The first candidate that may be executed wins, so a program beside the viewer goes before
    // the one in the other folder.
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return {};
}

void SetDecoderTimeLimits(TDecoderTimeLimits Limits) {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  TimeLimits = Limits;
}

TDecoderTimeLimits DecoderTimeLimits() {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  return TimeLimits;
}

void SetDecoderProgram(const std::string& Program) {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  ChosenProgram = Program;
}

std::string DecoderProgram() {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  // The search runs under the lock and its result is kept. When nothing is found the path stays
  // empty, so the next call searches again; setting an empty program likewise brings the search
  // back.
  if (ChosenProgram.empty()) ChosenProgram = FindDecoderProgram(ExecutableFolder());
  return ChosenProgram;
}

TOutsideDecoder::TChild::~TChild() {
  // The process is ended before the descriptors are closed; -1 marks one that was never opened or
  // has already been given up.
  End();
  for (const int Descriptor : {Socket, Pixels, ChildEnd, Picture}) {
    if (Descriptor >= 0) close(Descriptor);
  }
}

void TOutsideDecoder::TChild::End() {
  if (Process <= 0) return;
  // The negative number signals the whole process group, whose id equals the child's because Start
  // made it the leader. Waiting afterwards, again if a signal interrupts, leaves no zombie, and
  // setting Process to -1 makes a second call harmless.
  kill(-Process, SIGKILL);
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
  // Each descriptor goes into FChild as soon as it exists: if a later step throws, this class's
  // destructor does not run, but that of the finished member FChild does and closes them.
  FChild.Socket = Pair[0];
  FChild.ChildEnd = Pair[1];
  FChild.ChildEnd = ClearOfChilds(FChild.ChildEnd);
  FChild.Pixels = memfd_create("orvi-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (FChild.Pixels < 0) throw Exception("cannot start the decoder");
  FChild.Pixels = ClearOfChilds(FChild.Pixels);
  // A duplicate is handed on so that the caller's File stays open and its own. The two share one
  // file offset, so what the child reads moves File's position too.
  FChild.Picture = fcntl(File, F_DUPFD_CLOEXEC, ClearOfTheChilds);
  if (FChild.Picture < 0) throw Exception("cannot start the decoder");
  Start(Program, Format);
  FChannel = std::make_unique<TDecodeChannel>(FChild.Socket);
  FHeader = FChannel->AwaitHeader(Cancel, After(DecoderTimeLimits().Header));
}

void TOutsideDecoder::Start(const std::string& Program, const std::string& Format) {
  TSpawnActions Actions;
  posix_spawn_file_actions_adddup2(Actions.Get(), FChild.Picture, PictureInChild);
  // Whatever a library prints goes nowhere; the records have their own socket.
  posix_spawn_file_actions_addopen(Actions.Get(), 1, "/dev/null", O_WRONLY, 0);
  // The source descriptors are close-on-exec, but the copies dup2 makes are not, so just these
  // copies reach the program. The sources sit at 10 or above and so never coincide with their
  // targets.
  posix_spawn_file_actions_adddup2(Actions.Get(), FChild.ChildEnd, SocketInChild);
  posix_spawn_file_actions_adddup2(Actions.Get(), FChild.Pixels, PixelsInChild);
  posix_spawn_file_actions_addclosefrom_np(Actions.Get(), PixelsInChild + 1);
  // A group of its own, so that whatever it starts ends with it.
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&Attributes, 0);
  std::string ProgramArgument = Program;
  std::string FormatArgument = Format;
  std::string VersionArgument = ChannelVersion;
  std::array<char*, 4> Arguments{ProgramArgument.data(), FormatArgument.data(),
                                 VersionArgument.data(), nullptr};
  const int Failed = posix_spawn(&FChild.Process, Program.c_str(), Actions.Get(), &Attributes,
                                 Arguments.data(), environ);
  posix_spawnattr_destroy(&Attributes);
  // The viewer's copy of the child's socket end must go whether or not the spawn worked: while it
  // stayed open, the viewer's end would never see the stream close when the child dies.
  close(std::exchange(FChild.ChildEnd, -1));
  close(std::exchange(FChild.Picture, -1));
  if (Failed != 0) {
    // A failed spawn may leave the process number unspecified, and End must not signal a stranger.
    FChild.Process = -1;
    throw Exception("cannot start the decoder");
  }
}

QImage TOutsideDecoder::Allocate() {
  if (FAllocated) throw Exception("the decoder's pixels are already handed out");
  // The size is checked before any pixel memory is set up, and the go-ahead is sent only once the
  // image exists. FAllocated is set last, so a throw on the way leaves DecodeRows refusing to
  // wait.
  CheckMemory(FHeader, MaxImageBytes);
  QImage Image = SharedImage(FChild.Pixels, FHeader.Shown(), FHeader.StraightFormat(), true);
  FChannel->SendGo();
  FAllocated = true;
  return Image;
}

int32_t TOutsideDecoder::DecodeRows(QImage& Target, int32_t, const TCancel& Cancel) {
  if (!FDone) {
    if (!FAllocated || Target.isNull()) throw Exception("no memory for the decoder's pixels");
    // Whole megapixels only: 6000 by 4000 is 24, adding 12 seconds to the fixed limit, while a
    // picture under one megapixel adds nothing.
    const int64_t Megapixels =
        int64_t{FHeader.Stored.width()} * FHeader.Stored.height() / 1'000'000;
    const std::chrono::milliseconds Limit =
        DecoderTimeLimits().Decode +
        std::chrono::milliseconds(Megapixels * MillisecondsPerMegapixel);
    FChannel->AwaitDone(&Cancel, After(Limit));
    // The decoder has written every pixel: it goes before the pixels are looked at.
    FChild.End();
    FDone = true;
  }
  // Later calls come straight here, since FDone is set after the first successful wait.
  return FHeader.Stored.height();
}

}  // namespace orvi
