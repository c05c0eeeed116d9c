#include "pictures/FramePlayer.h"

#include <utility>

#include "pictures/Budget.h"
#include "pictures/ColourProfile.h"
#include "pictures/Decode.h"
#include "pictures/Scaler.h"

namespace orvi {
namespace {

constexpr int32_t ShortestDelayMs = 20;
constexpr int32_t ShortDelayShownMs = 100;

// The frames held and the decoder's work together stay within the largest picture's memory.
int BuffersFor(TSize Size, int64_t WorkBytes) {
  // Sides of up to 2^31 make no more than 2^62 pixels.
  const int64_t Pixels = int64_t{Size.Width} * Size.Height;
  if (Pixels <= 0 || Pixels > MaxImageBytes / 4) return 0;
  const int64_t Bytes = Pixels * 4;
  const int64_t Room = std::min(MaxFramesBytes, MaxImageBytes - std::max<int64_t>(WorkBytes, 0));
  return static_cast<int>(std::clamp<int64_t>(Room / Bytes, 0, FramesHeld));
}

}  // namespace

int32_t ShownDelay(int32_t Stored) { return Stored < ShortestDelayMs ? ShortDelayShownMs : Stored; }

bool TFramePlayer::Plays(TSize Size, int64_t WorkBytes) { return BuffersFor(Size, WorkBytes) >= 2; }

TFramePlayer::TFramePlayer(TOpenPicture Open, std::shared_ptr<TCancel> Cancel, TPixelBuffer First,
                           TPixelAllocator Allocate, std::function<void()> Notify)
    : FAllocate(std::move(Allocate)),
      FNotify(std::move(Notify)),
      FBuffers(BuffersFor(First.Size(), Open.Decoder->Header().WorkBytes)),
      FCancel(std::move(Cancel)),
      FShown(std::move(First)),
      FShownDelay(ShownDelay(Open.Decoder->FrameDelay())),
      FRepeatsLeft(Open.Decoder->Header().Repeats),
      FOpen(std::move(Open)),
      FThread([this] { Run(); }) {}

TFramePlayer::~TFramePlayer() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    FStopping = true;
    FCancel->Raise();
  }
  FChanged.notify_all();
  FThread.join();
}

int32_t TFramePlayer::Delay() const {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FEnded && FReady.empty() ? -1 : FShownDelay;
}

bool TFramePlayer::Advance() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    if (FReady.empty()) return false;
    FFree.push_back(std::exchange(FShown, std::move(FReady.front().Pixels)));
    FShownFitted = std::move(FReady.front().Fitted);
    FShownDelay = FReady.front().Delay;
    FReady.pop_front();
  }
  FChanged.notify_all();
  return true;
}

void TFramePlayer::FitInto(TSize Size) {
  const std::lock_guard<std::mutex> Guard(FLock);
  FFitInto = Size;
}

// On the heap, as every fitted copy: the picture memory is kept for decoded pictures.
TPixelBuffer TFramePlayer::FittedFrame() {
  TSize Size;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Size = FFitInto;
  }
  if (Size.Width <= 0 || Size.Height <= 0 || Size == FInFlight.Size()) return {};
  return ScaledSmoothly(FInFlight, Size, HeapPixels, FCancel.get());
}

void TFramePlayer::DecodeAhead(bool Ahead) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    FAhead = Ahead;
  }
  FChanged.notify_all();
}

// A buffer to decode the next frame into, in FInFlight; false when the player stops first.
bool TFramePlayer::FreeBuffer(std::unique_lock<std::mutex>& Guard) {
  FChanged.wait(Guard,
                [this] { return FStopping || (FAhead && (!FFree.empty() || FMade < FBuffers)); });
  if (FStopping) return false;
  if (!FFree.empty()) {
    FInFlight = std::move(FFree.back());
    FFree.pop_back();
    return true;
  }
  ++FMade;
  Guard.unlock();
  try {
    FInFlight = FOpen.Decoder->AllocateFrame(FAllocate);
  } catch (const std::exception&) {
    // No memory for one more frame: the picture stands still on the frame shown.
    Guard.lock();
    FEnded = true;
    Guard.unlock();
    Tell();
    Guard.lock();
    return false;
  }
  Guard.lock();
  return true;
}

bool TFramePlayer::DecodeNext(int32_t& Delay) {
  IPictureDecoder& Decoder = *FOpen.Decoder;
  // A buffer shown before holds its pixels finished: it is written in the decoder's form again.
  FInFlight.Reinterpret(Decoder.Header().Format);
  while (!Decoder.DecodeFrame(FInFlight, FFromStart, *FCancel)) {
    // A sequence of one frame, or one that gives none from its start, has nothing to play again.
    if (FFromStart || FFramesThisPass <= 1 || FRepeatsLeft == 0) return false;
    if (FRepeatsLeft > 0) --FRepeatsLeft;
    FFromStart = true;
    FFramesThisPass = 0;
  }
  FFromStart = false;
  ++FFramesThisPass;
  FinishRows(FInFlight, 0, FInFlight.Height(),
             TSrgbConversion(Decoder.Header().IccProfile, FInFlight.Format()), *FCancel);
  FinishPicture(FInFlight);
  Delay = ShownDelay(Decoder.FrameDelay());
  return true;
}

void TFramePlayer::Run() {
  DecodeFrames();
  // The decoder goes on the thread that used it, with whatever it made there (a system decoder's
  // objects, a process writing a frame), before the thread's own state ends.
  FOpen = TOpenPicture();
}

void TFramePlayer::DecodeFrames() {
  std::unique_lock<std::mutex> Guard(FLock);
  while (FreeBuffer(Guard)) {
    Guard.unlock();
    int32_t Delay = 0;
    bool Decoded = false;
    TPixelBuffer Fitted;
    try {
      Decoded = DecodeNext(Delay);
      if (Decoded) Fitted = FittedFrame();
    } catch (const TCancelled&) {
      return;
    } catch (const std::exception&) {
      // A damaged frame, or no memory for one: the picture stands still on the frame shown.
    }
    Guard.lock();
    if (!Decoded) {
      FEnded = true;
      FFree.push_back(std::move(FInFlight));
      Guard.unlock();
      Tell();
      return;
    }
    FReady.push_back({std::move(FInFlight), std::move(Fitted), Delay});
    Guard.unlock();
    Tell();
    Guard.lock();
  }
}

void TFramePlayer::Tell() {
  if (FNotify) FNotify();
}

}  // namespace orvi
