#include "platform/posix/OutsideDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "pictures/Budget.h"
#include "platform/posix/HelperPlace.h"
#include "platform/posix/PixelMemory.h"

namespace orvi {
namespace {

std::mutex ProgramLock;
std::string ChosenProgram;
TDecoderTimeLimits TimeLimits;
// Beyond the fixed time, half a second a megapixel: several times what the decoders need.
constexpr int64_t MillisecondsPerMegapixel = 500;
// A decoder that neither says anything nor runs on a processor for this long has stalled, and
// its picture cannot be opened: it is not waited for the minutes its picture's size allows.
// Long enough for a disk that has to spin up.
constexpr std::chrono::milliseconds ProgressLimit{5000};

TDecodeChannel::TDeadline After(std::chrono::milliseconds Limit) {
  return std::chrono::steady_clock::now() + Limit;
}

std::unique_ptr<TDecodeChannel> ChannelTo(const TDecoderProcess& Process) {
  return std::make_unique<TDecodeChannel>(Process.Socket(),
                                          TDecoderProgress(Process.Id(), ProgressLimit));
}

}  // namespace

std::string FindDecoderProgram(const std::string& Folder) {
  return FindHelperProgram(Folder, DecoderProgramName);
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

std::string OwnDecoderProgram() {
  const std::string Full = DecoderProgram();
  const std::string Own = Full.substr(0, Full.find_last_of('/') + 1) + OwnDecoderProgramName;
  return !Full.empty() && access(Own.c_str(), X_OK) == 0 ? Own : Full;
}

namespace {

// A drawing the decoder program draws at the size asked for, from its file kept open.
class TOutsideDrawing : public IDrawing {
 public:
  TOutsideDrawing(int File, std::string Ending)
      : FFile(fcntl(File, F_DUPFD_CLOEXEC, 0)), FEnding(std::move(Ending)) {}

  TPixelBuffer Render(TSize Size, const TPixelAllocator& Allocate,
                      const TCancel& Cancel) const override {
    if (FFile.Get() < 0 || Size.Width <= 0 || Size.Height <= 0) return {};
    try {
      TOutsideDecoder Decoder(FFile.Get(), FEnding, Size, &Cancel, DecoderProgram());
      if (Decoder.Header().Shown() != Size) return {};
      TPixelBuffer Pixels = Decoder.Allocate(Allocate);
      Decoder.DecodeRows(Pixels, Size.Height, Cancel);
      return Pixels;
    } catch (const TCancelled&) {
      throw;
    } catch (const Exception&) {
      return {};
    }
  }

 private:
  TDescriptor FFile;
  std::string FEnding;
};

}  // namespace

TOutsideDecoder::TOutsideDecoder(int File, const std::string& Ending, TSize DrawAt,
                                 const TCancel* Cancel, const std::string& Program) {
  const TDecodeChannel::TDeadline Deadline = After(DecoderTimeLimits().Header);
  Start(Program, File, Ending, DrawAt);
  FNews = FChannel->AwaitHeader(Cancel, Deadline);
  const std::string Full = DecoderProgram();
  if (FNews.Left && Program != Full) {
    Start(Full, File, Ending, DrawAt);
    FNews = FChannel->AwaitHeader(Cancel, Deadline);
  }
  if (FNews.Left) throw Exception("the decoder sent no header");
  if (FNews.Drawing) FDrawing = std::make_shared<TOutsideDrawing>(File, Ending);
}

void TOutsideDecoder::Start(const std::string& Program, int File, const std::string& Ending,
                            TSize DrawAt) {
  if (Program.empty()) throw Exception("the decoder program is not installed");
  FProcess = TakeDecoderProcess(Program);
  FChannel = ChannelTo(*FProcess);
  if (!HandOver(File, Ending, DrawAt)) {
    // The one waiting may have ended in the meantime: once more, with one started for it.
    FProcess = std::make_unique<TDecoderProcess>(Program);
    FChannel = ChannelTo(*FProcess);
    if (!HandOver(File, Ending, DrawAt)) throw Exception("the decoder stopped");
  }
  FProgram = Program;
}

bool TOutsideDecoder::HandOver(int File, const std::string& Ending, TSize DrawAt) {
  try {
    FChannel->SendPicture(File, Ending, DrawAt);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TPixelBuffer TOutsideDecoder::Allocate(const TPixelAllocator& /*Allocate*/) {
  if (FAllocated) throw Exception("the decoder's pixels are already handed out");
  CheckMemory(Header(), MaxImageBytes);
  TSharedPixels Pixels = SharedPixelsToFill(Header().Shown(), Header().Format);
  FChannel->SendGo(Pixels.Descriptor.Get());
  FAllocated = true;
  FPixels = Pixels.Pixels;
  // A moving picture's first frame's memory takes a later frame once that frame is shown.
  if (Header().Animated) FFrameMemory.emplace_back(FPixels.Bits(), std::move(Pixels.Descriptor));
  FDeadline = After(DecodeTime());
  return std::move(Pixels.Pixels);
}

std::chrono::milliseconds TOutsideDecoder::DecodeTime() const {
  const int64_t Megapixels = int64_t{Header().Stored.Width} * Header().Stored.Height / 1'000'000;
  return DecoderTimeLimits().Decode +
         std::chrono::milliseconds(Megapixels * MillisecondsPerMegapixel);
}

TPixelBuffer TOutsideDecoder::AllocateFrame(const TPixelAllocator& /*Allocate*/) {
  TSharedPixels Pixels = SharedPixelsToFill(Header().Shown(), Header().Format);
  FFrameMemory.emplace_back(Pixels.Pixels.Bits(), std::move(Pixels.Descriptor));
  return std::move(Pixels.Pixels);
}

bool TOutsideDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  const auto Memory = std::find_if(FFrameMemory.begin(), FFrameMemory.end(),
                                   [&](const auto& Frame) { return Frame.first == Target.Bits(); });
  if (Memory == FFrameMemory.end()) throw Exception("no memory for the decoder's frame");
  FChannel->SendFrameRequest(Memory->second.Get(), FromStart);
  return FChannel->AwaitFrame(&Cancel, After(DecodeTime()));
}

int32_t TOutsideDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  const int32_t Height = Header().Stored.Height;
  if (FRowsDone >= Height) return Height;
  if (!FAllocated || Target.IsNull()) throw Exception("no memory for the decoder's pixels");
  while (FRowsDone < std::min(Row, Height)) {
    FRowsDone = FChannel->AwaitRows(FRowsDone, Height, &Cancel, FDeadline);
  }
  if (FRowsDone == Height && !FWaitingStarted) {
    // The decoder has written every pixel: it goes before the pixels are looked at as a whole,
    // unless it goes on with a moving picture's frames.
    if (!Header().Animated) FProcess->End();
    // The next picture's process starts only now: while this one decoded, a process starting
    // beside it would have taken a processor from it and from the viewer's own start.
    StartWaitingDecoder(FProgram);
    FWaitingStarted = true;
  }
  return FRowsDone;
}

}  // namespace orvi
