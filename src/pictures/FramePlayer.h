#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pictures/DecoderRegistry.h"

namespace orvi {

// The time a frame stays whose file gives it Stored milliseconds: as browsers show them, a frame
// of less than 20 ms (often 0, meant as "as fast as you can") stays 100 ms.
int32_t ShownDelay(int32_t Stored);

// A moving picture's frames after the first, decoded ahead on a thread of their own into the few
// buffers the picture may hold, while the window shows one of them. The frames play again as
// often as the file says.
class TFramePlayer {
 public:
  // Whether a moving picture of Size whose decoder works in WorkBytes can play: two of its frames
  // fit the memory of moving pictures, and beside that work the largest picture's. One that
  // cannot stands still on its first frame.
  static bool Plays(TSize Size, int64_t WorkBytes);

  // Open has decoded its first frame into First, which is shown; its reads look at Cancel, which
  // the player raises when it stops. Allocate makes the buffers of the frames after it; Notify is
  // called on the player's thread whenever a frame is ready to be shown, and once the frames have
  // ended.
  TFramePlayer(TOpenPicture Open, std::shared_ptr<TCancel> Cancel, TPixelBuffer First,
               TPixelAllocator Allocate, std::function<void()> Notify);
  // Stops at once, also a frame still decoding.
  ~TFramePlayer();
  TFramePlayer(const TFramePlayer&) = delete;
  TFramePlayer& operator=(const TFramePlayer&) = delete;

  const TPixelBuffer& Shown() const { return FShown; }
  // The shown frame reduced to the size last asked for by FitInto; null when it was not made.
  const TPixelBuffer& ShownFitted() const { return FShownFitted; }
  // The frames decoded from now on are also reduced to Size on the player's thread, so that the
  // fitted view of a large moving picture does not scale each frame on the window's.
  void FitInto(TSize Size);
  // How long the shown frame stays, in milliseconds; -1 once it is the last for good.
  int32_t Delay() const;
  // Shows the next frame if it is decoded: true when it did. The frame shown before is decoded
  // into again.
  bool Advance();
  // Frames are decoded ahead, or no further frame is begun (nobody can see them).
  void DecodeAhead(bool Ahead);

 private:
  struct TFrame {
    TPixelBuffer Pixels;
    TPixelBuffer Fitted;
    int32_t Delay = 0;
  };
  void Run();
  void DecodeFrames();
  // The next frame into FInFlight, its delay; false once the frames have ended.
  bool DecodeNext(int32_t& Delay);
  TPixelBuffer FittedFrame();
  bool FreeBuffer(std::unique_lock<std::mutex>& Guard);
  void Tell();

  const TPixelAllocator FAllocate;
  const std::function<void()> FNotify;
  const int FBuffers;
  const std::shared_ptr<TCancel> FCancel;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  // Of the UI thread alone.
  TPixelBuffer FShown;
  TPixelBuffer FShownFitted;
  int32_t FShownDelay = 0;
  // Guarded by the lock.
  std::deque<TFrame> FReady;
  std::vector<TPixelBuffer> FFree;
  int FMade = 1;
  bool FAhead = true;
  TSize FFitInto;
  bool FEnded = false;
  bool FStopping = false;
  // Of the player's thread: the frame being decoded, and where the sequence stands.
  TPixelBuffer FInFlight;
  bool FFromStart = false;
  int32_t FRepeatsLeft = 0;
  int64_t FFramesThisPass = 1;
  // Let go of as the player's thread ends, before any buffer: a decoder whose pixels another
  // process writes stops it before their memory may be handed out again.
  TOpenPicture FOpen;
  std::thread FThread;
};

}  // namespace orvi
