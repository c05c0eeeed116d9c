#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pictures/PictureDecoder.h"
#include "platform/posix/DecodeChannel.h"
#include "platform/posix/DecoderProcess.h"

namespace orvi {

// A picture decoded by the decoder program (orvi-decode) in a process of its own, shut in before
// it reads the picture: the viewer parses no picture itself. A decoder that crashes or is
// stopped is a picture that cannot be opened. The decoder writes the pixels straight into memory
// the two processes share, in their final colours, and tells of the rows as they are written.
class TOutsideDecoder : public IPictureDecoder {
 public:
  // Hands the open file File and the Ending of its name (empty for none) to a decoder process
  // (one waiting in advance, else a new one) and waits for the picture's header. A drawing is
  // drawn at DrawAt, or at its own size when that is empty. Throws Exception for a decoder that
  // cannot be started, the decoder's failure, one that stops, stalls or does not answer in time;
  // TCancelled once Cancel (which may be null) is raised. Program is the decoder program to run;
  // a picture the small one leaves goes on to the full one.
  TOutsideDecoder(int File, const std::string& Ending, TSize DrawAt, const TCancel* Cancel,
                  const std::string& Program);
  ~TOutsideDecoder() override = default;
  TOutsideDecoder(const TOutsideDecoder&) = delete;
  TOutsideDecoder& operator=(const TOutsideDecoder&) = delete;

  const TPictureHeader& Header() const override { return FNews.Header; }
  // Memory the decoder process shares, handed to it.
  TPixelBuffer Allocate(const TPixelAllocator& Allocate) override;
  // Waits for the decoder to have written the stored rows up to Row, at most a time that grows
  // with the picture's size for the whole picture; one that has stalled is given up sooner.
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return FNews.RowsInOrder; }
  // For a drawing, one that has the decoder program draw it anew at each size.
  std::shared_ptr<const IDrawing> Drawing() const override { return FDrawing; }
  // Memory the decoder process may be handed, frame by frame.
  TPixelBuffer AllocateFrame(const TPixelAllocator& Allocate) override;
  // Waits for the decoder to have written the frame, as long as for the first.
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FChannel->Delay(); }

 private:
  // Hands the picture to a process of Program.
  void Start(const std::string& Program, int File, const std::string& Ending, TSize DrawAt);
  // How long the decoder may take for the picture's pixels.
  std::chrono::milliseconds DecodeTime() const;
  // Whether the decoder took the picture; false when it had ended.
  bool HandOver(int File, const std::string& Ending, TSize DrawAt);

  // Held until the process has ended, declared before it for that: the memory of the pixels is
  // handed out again once let go of, and must by then have no writer.
  TPixelBuffer FPixels;
  std::unique_ptr<TDecoderProcess> FProcess;
  // The program of the process, of which one is started to wait for the next picture.
  std::string FProgram;
  std::unique_ptr<TDecodeChannel> FChannel;
  TDecodeChannel::THeaderNews FNews;
  std::shared_ptr<const IDrawing> FDrawing;
  TDecodeChannel::TDeadline FDeadline;
  // The memory of each frame's buffer, to hand to the decoder with the request for a frame.
  std::vector<std::pair<const uint8_t*, TDescriptor>> FFrameMemory;
  bool FAllocated = false;
  // The process for the next picture was started once this one's rows were all written.
  bool FWaitingStarted = false;
  int32_t FRowsDone = 0;
};

// The decoder program for a viewer whose executable is in Folder: beside it (a build's folder),
// else where the installed tree keeps it (libexec/orvi beside the bin folder); empty for none.
std::string FindDecoderProgram(const std::string& Folder);
// The program used: the one set, else the one found for this executable. Tests and tools run
// from elsewhere than the viewer set theirs; setting one ends a process of the last one waiting.
void SetDecoderProgram(const std::string& Program);
std::string DecoderProgram();
// The small decoder program beside the one used (only the viewer's own decoders, without the
// toolkit, started in a fraction of the time); the one used where there is none.
std::string OwnDecoderProgram();
// How long the decoder may take to send a picture's header, and to decode it beyond the time a
// picture of its size takes. Set by tests.
struct TDecoderTimeLimits {
  std::chrono::milliseconds Header{5000};
  std::chrono::milliseconds Decode{10000};
};
void SetDecoderTimeLimits(TDecoderTimeLimits Limits);
TDecoderTimeLimits DecoderTimeLimits();

}  // namespace orvi
