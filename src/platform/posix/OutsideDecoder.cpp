#include "platform/posix/OutsideDecoder.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "pictures/Budget.h"
#include "platform/posix/DecoderPlace.h"
#include "platform/posix/PixelMemory.h"

namespace orvi {
namespace {

std::mutex ProgramLock;
std::string ChosenProgram;
TDecoderTimeLimits TimeLimits;
// Beyond the fixed time, half a second a megapixel: several times what the decoders need.
constexpr int64_t MillisecondsPerMegapixel = 500;

TDecodeChannel::TDeadline After(std::chrono::milliseconds Limit) {
  return std::chrono::steady_clock::now() + Limit;
}

std::string ExecutableFolder() {
  std::array<char, PATH_MAX> Path{};
  const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size() - 1);
  if (Length <= 0) return {};
  const std::string Executable(Path.data(), static_cast<size_t>(Length));
  return Executable.substr(0, Executable.find_last_of('/'));
}

}  // namespace

std::string FindDecoderProgram(const std::string& Folder) {
  for (const std::string& Candidate :
       {Folder + "/" + DecoderProgramName, InstalledDecoderProgram(Folder)}) {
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
  {
    const std::lock_guard<std::mutex> Guard(ProgramLock);
    ChosenProgram = Program;
  }
  EndWaitingDecoder();
}

std::string DecoderProgram() {
  const std::lock_guard<std::mutex> Guard(ProgramLock);
  if (ChosenProgram.empty()) ChosenProgram = FindDecoderProgram(ExecutableFolder());
  return ChosenProgram;
}

TOutsideDecoder::TOutsideDecoder(int File, const std::string& Format, const TCancel* Cancel) {
  const std::string Program = DecoderProgram();
  if (Program.empty()) throw Exception("the decoder program is not installed");
  const TDecodeChannel::TDeadline Deadline = After(DecoderTimeLimits().Header);
  FProcess = TakeDecoderProcess(Program);
  FChannel = std::make_unique<TDecodeChannel>(FProcess->Socket());
  if (!HandOver(File, Format)) {
    // The one waiting may have ended in the meantime: once more, with one started for it.
    FProcess = std::make_unique<TDecoderProcess>(Program);
    FChannel = std::make_unique<TDecodeChannel>(FProcess->Socket());
    if (!HandOver(File, Format)) throw Exception("the decoder stopped");
  }
  FHeader = FChannel->AwaitHeader(Cancel, Deadline);
}

bool TOutsideDecoder::HandOver(int File, const std::string& Format) {
  try {
    FChannel->SendPicture(File, Format);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TPixelBuffer TOutsideDecoder::Allocate(const TPixelAllocator& /*Allocate*/) {
  if (FAllocated) throw Exception("the decoder's pixels are already handed out");
  CheckMemory(FHeader, MaxImageBytes);
  TSharedPixels Pixels = SharedPixelsToFill(FHeader.Shown(), FHeader.Format);
  FChannel->SendGo(Pixels.Descriptor.Get());
  FAllocated = true;
  return std::move(Pixels.Pixels);
}

int32_t TOutsideDecoder::DecodeRows(TPixelBuffer& Target, int32_t, const TCancel& Cancel) {
  if (!FDone) {
    if (!FAllocated || Target.IsNull()) throw Exception("no memory for the decoder's pixels");
    const int64_t Megapixels = int64_t{FHeader.Stored.Width} * FHeader.Stored.Height / 1'000'000;
    const std::chrono::milliseconds Limit =
        DecoderTimeLimits().Decode +
        std::chrono::milliseconds(Megapixels * MillisecondsPerMegapixel);
    FChannel->AwaitDone(&Cancel, After(Limit));
    // The decoder has written every pixel: it goes before the pixels are looked at. (One that
    // has set itself apart in a session of its own would outlive this; keeping it from doing so
    // takes a sandbox.)
    FProcess->End();
    FDone = true;
  }
  return FHeader.Stored.Height;
}

}  // namespace orvi
