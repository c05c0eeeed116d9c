#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/ByteSource.h"
#include "pictures/FrameCanvas.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

// One frame of an animated PNG, as its fcTL chunk describes it.
struct TApngFrame {
  uint32_t Sequence = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DelayMs = 0;
  TDisposal Dispose = TDisposal::Keep;
  TBlend Blend = TBlend::Source;
  // Where the chunks of the frame's pixels begin: the first IDAT for the default picture, else
  // the chunk after the fcTL.
  uint64_t Data = 0;
};

// What the chunks before the first IDAT tell of an animated PNG.
struct TApngStart {
  TSize Canvas;
  // acTL's count of frames, and how often they play again.
  uint32_t Frames = 0;
  int32_t Repeats = 0;
  // The fcTL before the first IDAT: the default picture is then the animation's first frame.
  std::optional<TApngFrame> Default;
  uint64_t FirstIdat = 0;
  // IHDR's content, and the chunks a frame's pixels depend on (PLTE, tRNS) as stored.
  std::string Ihdr;
  std::string Ancillary;
};

// The animation of the PNG that starts at Bytes' position, when its acTL before the first IDAT
// tells of more than one frame; none for a still picture, or one whose chunks before the pixels
// are not those of a well-formed animation (it is then shown still). Moves the position.
std::optional<TApngStart> FindAnimation(IByteSource& Bytes);

// The fcTL that comes first from At on, whose sequence number must be Expected once the fdAT
// chunks passed on the way are counted; false at IEND. Throws Exception for chunks that do not fit
// the file, a sequence number out of order or a frame outside the canvas.
bool FindFrame(IByteSource& Bytes, uint64_t At, uint32_t Expected, TSize Canvas, TApngFrame& Frame,
               const TCancel& Cancel);

// One frame's pixels as a PNG of their own, read front to back: the file's signature, its IHDR
// with the frame's size, the chunks the pixels depend on, the frame's data chunks as IDAT (the
// sequence numbers of fdAT taken off and checked) and IEND. The CRCs are left zero: the frame's
// data is checked by deflate's own checksum.
class TApngFrameStream final : public IByteSource {
 public:
  TApngFrameStream(IByteSource& Bytes, const TApngStart& Start, const TApngFrame& Frame);
  size_t Read(void* Into, size_t Count) override;
  // Read front to back only.
  void Seek(uint64_t Offset) override;
  uint64_t Position() const override { return FPosition; }
  // At most: the stream is never longer than the file and the chunks added to it.
  uint64_t Size() const override;

 private:
  void NextChunk();

  IByteSource& FBytes;
  const bool FFromIdat;
  uint32_t FExpected;
  // Bytes made here, served before any more of the file.
  std::string FMade;
  size_t FMadeAt = 0;
  uint64_t FAt;
  uint64_t FDataLeft = 0;
  bool FEnded = false;
  uint64_t FPosition = 0;
};

}  // namespace orvi
