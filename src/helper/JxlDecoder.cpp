#include "helper/JxlDecoder.h"

#include <jxl/decode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "pictures/Budget.h"
#include "pictures/FramePlayer.h"
#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

// The file goes to libjxl in pieces of this size; a piece it cannot use yet is kept and the
// next one appended, never more than the file holds.
constexpr size_t PieceBytes = size_t{1} << 20;
// Before the size is known libjxl reads only headers: this is plenty for them.
constexpr size_t HeaderBudget = size_t{64} << 20;
// What libjxl holds beside the paint memory, by what its basic information reports. Measured with
// libjxl 0.7 at 3000 x 3000: about 3 bytes a pixel for a lossy picture of colours alone, 1 for a
// lossless one, 31 with alpha, which libjxl keeps in floating point planes of every channel
// twice over.
constexpr int64_t WorkBytesWithoutExtras = 8;
constexpr int64_t WorkBytesPerChannel = 8;
constexpr int64_t WorkBytesBesideChannels = 4;
constexpr int RowsAtOnce = 64;
// An animation's frames are drawn by libjxl on a canvas of its own, in floating point, from
// frames it keeps for those after them to refer to.
constexpr int64_t WorkBytesPerAnimatedChannel = 8;

// Counts what libjxl allocates and refuses what goes past the budget: a damaged file then fails
// in libjxl instead of taking the machine's memory. Each block carries its size in front.
struct TBudget {
  std::atomic<size_t> Used{0};
  size_t Limit = HeaderBudget;
};

constexpr size_t BlockHead = 16;

void* AllocateCounted(void* Opaque, size_t Size) {
  auto& Budget = *static_cast<TBudget*>(Opaque);
  if (Size > Budget.Limit || Budget.Used.fetch_add(Size) + Size > Budget.Limit) {
    if (Size <= Budget.Limit) Budget.Used.fetch_sub(Size);
    return nullptr;
  }
  auto* Block = static_cast<char*>(std::malloc(Size + BlockHead));
  if (!Block) {
    Budget.Used.fetch_sub(Size);
    return nullptr;
  }
  std::memcpy(Block, &Size, sizeof Size);
  return Block + BlockHead;
}

void FreeCounted(void* Opaque, void* Address) {
  if (!Address) return;
  char* Block = static_cast<char*>(Address) - BlockHead;
  size_t Size = 0;
  std::memcpy(&Size, Block, sizeof Size);
  static_cast<TBudget*>(Opaque)->Used.fetch_sub(Size);
  std::free(Block);
}

[[noreturn]] void Fail(const char* What) {
  throw Exception(std::string("cannot read the JPEG XL picture: ") + What);
}

}  // namespace

struct TJxlDecoder::TState {
  IByteSource* Bytes = nullptr;
  // Where the file starts in Bytes, for an animation to play again.
  uint64_t Origin = 0;
  TBudget Budget;
  JxlMemoryManager Memory{};
  JxlDecoder* Decoder = nullptr;
  // The part of the file handed to libjxl and not yet used by it.
  std::vector<uint8_t> Input;
  bool InputClosed = false;
  JxlBasicInfo Info{};
  JxlPixelFormat Format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  TPixelBuffer Stored;
  bool Decoded = false;
  // libjxl has given the last frame.
  bool Ended = false;
  ~TState() {
    if (Decoder) JxlDecoderDestroy(Decoder);
  }
};

namespace {

using TState = TJxlDecoder::TState;

// Hands libjxl what it has not used yet and the next piece of the file; false once the file
// is used up and closed. Every call reads at least one byte or ends, so the loops around it end.
bool FeedMore(TState& State) {
  const size_t Unused = JxlDecoderReleaseInput(State.Decoder);
  if (State.InputClosed) return false;
  State.Input.erase(State.Input.begin(), State.Input.end() - static_cast<std::ptrdiff_t>(Unused));
  const size_t Kept = State.Input.size();
  State.Input.resize(Kept + PieceBytes);
  const size_t Got = State.Bytes->Read(State.Input.data() + Kept, PieceBytes);
  State.Input.resize(Kept + Got);
  if (JxlDecoderSetInput(State.Decoder, State.Input.data(), State.Input.size()) !=
      JXL_DEC_SUCCESS) {
    Fail("bad input");
  }
  if (Got == 0) {
    JxlDecoderCloseInput(State.Decoder);
    State.InputClosed = true;
  }
  return true;
}

// Runs libjxl, feeding it the file, until it reports anything but a want of input.
JxlDecoderStatus RunUntil(TState& State, const TCancel* Cancel) {
  while (true) {
    const JxlDecoderStatus Status = JxlDecoderProcessInput(State.Decoder);
    if (Status != JXL_DEC_NEED_MORE_INPUT) return Status;
    if (Cancel && Cancel->Raised()) throw TCancelled();
    if (!FeedMore(State)) Fail("the file is cut short");
  }
}

std::string ProfileOf(const JxlDecoder* Decoder) {
  size_t Size = 0;
  if (JxlDecoderGetICCProfileSize(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Size) !=
          JXL_DEC_SUCCESS ||
      Size == 0 || Size > MaxColourProfileBytes) {
    return {};
  }
  std::string Profile(Size, '\0');
  if (JxlDecoderGetColorAsICCProfile(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                     reinterpret_cast<uint8_t*>(Profile.data()),
                                     Size) != JXL_DEC_SUCCESS) {
    return {};
  }
  return Profile;
}

// RGBA bytes as libjxl writes them, swapped where they lie into 32-bit pixels.
void ToPaintPixels(const TPixelBuffer& Rows, int First, int Count) {
  for (int Y = First; Y < First + Count; ++Y) {
    uint8_t* Pixel = Rows.Row(Y);
    auto* Into = reinterpret_cast<TPixel*>(Pixel);
    for (int X = 0; X < Rows.Width(); ++X, Pixel += 4) {
      Into[X] = PixelOf(Pixel[0], Pixel[1], Pixel[2], Pixel[3]);
    }
  }
}

// A frame's time in milliseconds from its duration in ticks, for any value the file gives.
int32_t DelayOf(uint32_t Duration, const JxlAnimationHeader& Animation) {
  if (Animation.tps_numerator == 0) return 0;
  const double Ms =
      static_cast<double>(Duration) * Animation.tps_denominator * 1000 / Animation.tps_numerator;
  return Ms >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::lround(Ms));
}

}  // namespace

TJxlDecoder::TJxlDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  TState& State = *FState;
  State.Bytes = &Bytes;
  State.Origin = Bytes.Position();
  State.Memory = {&State.Budget, AllocateCounted, FreeCounted};
  State.Decoder = JxlDecoderCreate(&State.Memory);
  if (!State.Decoder) Fail("out of memory");
  ReadHeader();
}

TJxlDecoder::~TJxlDecoder() = default;

void TJxlDecoder::ReadHeader() {
  TState& State = *FState;
  JxlDecoder* Decoder = State.Decoder;
  // Turned by us while the rows are copied, so that the header tells the orientation.
  if (JxlDecoderSetKeepOrientation(Decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(Decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                             JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS) {
    Fail("the decoder refused its settings");
  }
  if (!FeedMore(State)) Fail("the file is empty");
  if (JxlSignatureCheck(State.Input.data(), State.Input.size()) < JXL_SIG_CODESTREAM) {
    Fail("no JPEG XL signature");
  }
  if (RunUntil(State, nullptr) != JXL_DEC_BASIC_INFO ||
      JxlDecoderGetBasicInfo(Decoder, &State.Info) != JXL_DEC_SUCCESS) {
    Fail("damaged header");
  }
  FHeader.Stored = {static_cast<int32_t>(std::min<uint32_t>(State.Info.xsize, INT32_MAX)),
                    static_cast<int32_t>(std::min<uint32_t>(State.Info.ysize, INT32_MAX))};
  if (FHeader.Stored.Width <= 0 || FHeader.Stored.Height <= 0) Fail("no size");
  FHeader.Orientation = std::clamp(static_cast<int>(State.Info.orientation), 1, 8);
  FHeader.Format = State.Info.alpha_bits > 0 ? TPixelFormat::Argb32 : TPixelFormat::Rgb32;
  // A turned picture is decoded as stored first, then copied into place.
  const int64_t Channels = int64_t{State.Info.num_color_channels} + State.Info.num_extra_channels;
  const int64_t PerPixel = (State.Info.num_extra_channels == 0
                                ? WorkBytesWithoutExtras
                                : WorkBytesBesideChannels + WorkBytesPerChannel * Channels) +
                           (FHeader.Orientation == 1 ? 0 : 4);
  // Saturated: a header may claim sides whose product times the bytes a pixel does not fit.
  const int64_t Pixels = int64_t{FHeader.Stored.Width} * FHeader.Stored.Height;
  const auto WorkOf = [Pixels](int64_t Bytes) {
    return Pixels > std::numeric_limits<int64_t>::max() / Bytes
               ? std::numeric_limits<int64_t>::max()
               : Pixels * Bytes;
  };
  const int64_t MovingWork = WorkOf(PerPixel + WorkBytesPerAnimatedChannel * Channels);
  // One too large to play is decoded as its first frame, as a still picture.
  FHeader.Animated =
      State.Info.have_animation == JXL_TRUE && TFramePlayer::Plays(FHeader.Stored, MovingWork);
  FHeader.WorkBytes = FHeader.Animated ? MovingWork : WorkOf(PerPixel);
  if (FHeader.Animated) {
    const uint32_t Loops = State.Info.animation.num_loops;
    FHeader.Repeats =
        Loops == 0 ? PlaysForever : static_cast<int32_t>(std::min<uint32_t>(Loops - 1, INT32_MAX));
  }
  if (RunUntil(State, nullptr) != JXL_DEC_COLOR_ENCODING) Fail("damaged colour header");
  FHeader.IccProfile = ProfileOf(Decoder);
}

// The next whole frame, in RGBA as stored, into Into; false past the last, Into untouched. Only
// now, after CheckMemory passed the header, may libjxl take what a picture of this size needs.
bool TJxlDecoder::Decode(const TPixelBuffer& Into, const TCancel& Cancel) {
  TState& State = *FState;
  State.Budget.Limit = HeaderBudget + static_cast<size_t>(FHeader.WorkBytes);
  if (Into.Size() != FHeader.Stored) Fail("odd rows");
  const size_t Bytes = PixelBytes(Into.Size());
  while (true) {
    const JxlDecoderStatus Status = RunUntil(State, &Cancel);
    if (Status == JXL_DEC_FULL_IMAGE) break;
    if (Status == JXL_DEC_SUCCESS && State.Decoded) {
      State.Ended = true;
      return false;
    }
    if (Status == JXL_DEC_FRAME) {
      JxlFrameHeader Frame;
      if (JxlDecoderGetFrameHeader(State.Decoder, &Frame) != JXL_DEC_SUCCESS) {
        Fail("damaged frame header");
      }
      FDelay = DelayOf(Frame.duration, State.Info.animation);
      continue;
    }
    if (Status != JXL_DEC_NEED_IMAGE_OUT_BUFFER ||
        JxlDecoderSetImageOutBuffer(State.Decoder, &State.Format, Into.Bits(), Bytes) !=
            JXL_DEC_SUCCESS) {
      Fail("damaged picture data");
    }
  }
  State.Decoded = true;
  if (!FHeader.Animated) {
    // Nothing past the first frame is read: the decoder and its planes go now.
    JxlDecoderDestroy(State.Decoder);
    State.Decoder = nullptr;
    State.Input = {};
  }
  return true;
}

// Back to the first frame: the file is fed again from its start, its headers known already.
void TJxlDecoder::Rewind() {
  TState& State = *FState;
  JxlDecoderRewind(State.Decoder);
  if (JxlDecoderSubscribeEvents(State.Decoder, JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
      JXL_DEC_SUCCESS) {
    Fail("the decoder refused its settings");
  }
  State.Bytes->Seek(State.Origin);
  State.Input.clear();
  State.InputClosed = false;
  State.Ended = false;
  State.Decoded = false;
}

bool TJxlDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  TState& State = *FState;
  if (!FHeader.Animated || !State.Decoder) return false;
  if (Cancel.Raised()) throw TCancelled();
  if (Target.Size() != FHeader.Shown()) Fail("odd rows");
  if (FromStart) Rewind();
  if (State.Ended) return false;
  const bool Upright = FHeader.Orientation == 1;
  if (!Upright && State.Stored.IsNull()) {
    State.Stored = AllocatePixels(FHeader.Stored, TPixelFormat::Argb32, HeapPixels);
  }
  const TPixelBuffer& Rows = Upright ? Target : State.Stored;
  if (!Decode(Rows, Cancel)) return false;
  PutRows(Target, Rows, 0, FHeader.Stored.Height, Cancel);
  return true;
}

// Stored rows First to Last (exclusive) of Rows made paint pixels, in place, and put where Target
// shows them.
void TJxlDecoder::PutRows(const TPixelBuffer& Target, const TPixelBuffer& Rows, int32_t First,
                          int32_t Last, const TCancel& Cancel) const {
  TOrientedRows Oriented(Target, FHeader.Stored, FHeader.Orientation);
  for (int32_t Row = First; Row < Last; Row += RowsAtOnce) {
    if (Cancel.Raised()) throw TCancelled();
    const int Count = std::min(RowsAtOnce, Last - Row);
    ToPaintPixels(Rows, Row, Count);
    if (FHeader.Orientation != 1) Oriented.Put(Row, Count, Rows.Row(Row), Rows.Stride());
  }
}

int32_t TJxlDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  const int32_t Height = FHeader.Stored.Height;
  if (FRowsDone == Height) return FRowsDone;
  const bool Upright = FHeader.Orientation == 1;
  if (!State.Decoded) {
    // An upright picture is decoded where it is shown and its pixels swapped in place.
    if (!Upright) {
      State.Stored = AllocatePixels(FHeader.Stored, TPixelFormat::Argb32, HeapPixels);
    }
    Decode(Upright ? Target : State.Stored, Cancel);
  }
  const int32_t Last = std::max(FRowsDone, std::clamp(Row, 0, Height));
  PutRows(Target, Upright ? Target : State.Stored, FRowsDone, Last, Cancel);
  FRowsDone = Last;
  if (FRowsDone == Height) State.Stored = TPixelBuffer();
  return FRowsDone;
}

}  // namespace orvi
