#include "pictures/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "pictures/ApngFrames.h"
#include "pictures/Budget.h"
#include "pictures/FramePlayer.h"

namespace orvi {
namespace {

constexpr int RowsAtOnce = 16;
// Text chunks are never shown; a file full of huge compressed ones is built to keep a decoder
// inflating for minutes. They are skipped unread, and any other chunk kept is bounded.
constexpr png_byte TextChunks[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                   't', 0,   'i', 'T', 'X', 't', 0};
constexpr png_uint_32 MaxChunksKept = 128;
constexpr png_alloc_size_t MaxChunkBytes = png_alloc_size_t{8} << 20;
// The place of every frame found is kept for the next pass; an animation of more frames than this
// plays its first ones only.
constexpr size_t MaxFramesKept = size_t{1} << 16;

enum class TStop { None, Cancelled };

}  // namespace

struct TPngDecoder::TState {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  IByteSource* Bytes = nullptr;
  TStop Stop = TStop::None;
  int Passes = 1;
  bool HasAlpha = false;
  ~TState() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

struct TPngDecoder::TAnimation {
  TApngStart Start;
  // The frames found so far, in order; found as they are first asked for.
  std::vector<TApngFrame> Frames;
  // The frame DecodeFrame gives next, and how many of them lie on the canvas.
  size_t Next = 0;
  size_t Drawn = 0;
  std::optional<TFrameCanvas> Canvas;
  // One frame's pixels as decoded, before they are drawn on the canvas.
  std::vector<uint8_t> Pixels;
};

namespace {

using TState = TPngDecoder::TState;

void Silent(png_structp /*Png*/, png_const_charp /*Message*/) {}

[[noreturn]] void JumpOut(png_structp Png, png_const_charp /*Message*/) { png_longjmp(Png, 1); }

// Nothing C++ crosses a libpng frame: a failure of the byte source becomes libpng's own error.
void ReadFromSource(png_structp Png, png_bytep Data, size_t Length) {
  auto& State = *static_cast<TState*>(png_get_io_ptr(Png));
  while (Length > 0) {
    size_t Count = 0;
    try {
      Count = State.Bytes->Read(Data, Length);
    } catch (const TCancelled&) {
      State.Stop = TStop::Cancelled;
    } catch (const std::exception&) {
    }
    if (Count == 0) png_error(Png, "Read Error");
    Data += Count;
    Length -= Count;
  }
}

// Each step below sets its own return point and keeps no C++ object alive across libpng calls.
bool ReadHeader(TState& State) {
  if (setjmp(png_jmpbuf(State.Png)) != 0) return false;
  png_set_read_fn(State.Png, &State, ReadFromSource);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
  // As Qt's reader: a little more memory for files whose deflate window is mislabelled.
  png_set_option(State.Png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
  png_set_keep_unknown_chunks(State.Png, PNG_HANDLE_CHUNK_NEVER, TextChunks, 3);
  png_set_chunk_cache_max(State.Png, MaxChunksKept);
  png_set_chunk_malloc_max(State.Png, MaxChunkBytes);
  png_read_info(State.Png, State.Info);
  return true;
}

// The embedded ICC profile, empty for none. libpng has already inflated it within the bound on
// any chunk kept, and dropped one whose header it finds wrong.
std::string IccProfileOf(const TState& State) {
  png_charp Name = nullptr;
  int Compression = 0;
  png_bytep Data = nullptr;
  png_uint_32 Length = 0;
  if (png_get_iCCP(State.Png, State.Info, &Name, &Compression, &Data, &Length) == 0 || !Data ||
      Length == 0 || Length > MaxColourProfileBytes) {
    return {};
  }
  return {reinterpret_cast<const char*>(Data), Length};
}

// Every kind becomes 8-bit BGRA, the values Qt's reader gives.
bool StartDecode(TState& State) {
  if (setjmp(png_jmpbuf(State.Png)) != 0) return false;
  png_structp Png = State.Png;
  const int ColorType = png_get_color_type(Png, State.Info);
  State.HasAlpha =
      (ColorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(Png, State.Info, PNG_INFO_tRNS);
  if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(Png);
  if (ColorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(Png, State.Info) < 8) {
    png_set_expand_gray_1_2_4_to_8(Png);
  }
  if (png_get_valid(Png, State.Info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(Png);
  png_set_scale_16(Png);
  if (!(ColorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(Png);
  if (!State.HasAlpha) png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(Png);
  State.Passes = png_set_interlace_handling(Png);
  png_read_update_info(Png, State.Info);
  return true;
}

bool ReadRow(TState& State, png_bytep Row) {
  if (setjmp(png_jmpbuf(State.Png)) != 0) return false;
  png_read_row(State.Png, Row, nullptr);
  return true;
}

// A frame's PNG, whose size and kind of pixels were checked against the picture's, read whole
// into Pixels.
bool ReadFrame(TState& State, png_bytep Pixels, png_uint_32 Width, png_uint_32 Height,
               const TCancel& Cancel) {
  if (setjmp(png_jmpbuf(State.Png)) != 0) return false;
  const size_t RowBytes = size_t{Width} * 4;
  if (png_get_image_width(State.Png, State.Info) != Width ||
      png_get_image_height(State.Png, State.Info) != Height ||
      png_get_rowbytes(State.Png, State.Info) != RowBytes) {
    return false;
  }
  for (int Pass = 0; Pass < State.Passes; ++Pass) {
    for (png_uint_32 Y = 0; Y < Height; ++Y) {
      if (Y % RowsAtOnce == 0 && Cancel.Raised()) {
        State.Stop = TStop::Cancelled;
        return false;
      }
      png_read_row(State.Png, Pixels + Y * RowBytes, nullptr);
    }
  }
  return true;
}

// One frame of an animation into Pixels, its own PNG read as the picture's is.
void DecodeFramePixels(TApngFrameStream& Stream, const TApngFrame& Frame, png_bytep Pixels,
                       const TCancel& Cancel) {
  TState State;
  State.Bytes = &Stream;
  State.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silent);
  if (!State.Png) throw std::bad_alloc();
  State.Info = png_create_info_struct(State.Png);
  if (!State.Info) throw std::bad_alloc();
  // The stream's own chunks carry no CRC; deflate's checksum guards the frame's data.
  png_set_crc_action(State.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  if (!ReadHeader(State) || !StartDecode(State) ||
      !ReadFrame(State, Pixels, static_cast<png_uint_32>(Frame.Width),
                 static_cast<png_uint_32>(Frame.Height), Cancel)) {
    if (State.Stop == TStop::Cancelled) throw TCancelled();
    throw Exception("damaged APNG frame");
  }
}

bool ReadEnd(TState& State) {
  if (setjmp(png_jmpbuf(State.Png)) != 0) return false;
  png_read_end(State.Png, nullptr);
  return true;
}

}  // namespace

TPngDecoder::TPngDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  TState& State = *FState;
  State.Bytes = &Bytes;
  const uint64_t Origin = Bytes.Position();
  std::optional<TApngStart> Animation = FindAnimation(Bytes);
  Bytes.Seek(Origin);
  State.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silent);
  if (!State.Png) throw std::bad_alloc();
  State.Info = png_create_info_struct(State.Png);
  if (!State.Info) throw std::bad_alloc();
  if (!ReadHeader(State)) Fail();
  FHeader.Stored = {static_cast<int32_t>(png_get_image_width(State.Png, State.Info)),
                    static_cast<int32_t>(png_get_image_height(State.Png, State.Info))};
  if (FHeader.Stored.Width <= 0 || FHeader.Stored.Height <= 0) Fail();
  FInterlaced = png_get_interlace_type(State.Png, State.Info) != PNG_INTERLACE_NONE;
  FHeader.IccProfile = IccProfileOf(State);
  if (!StartDecode(State)) Fail();
  FHeader.Format = State.HasAlpha ? TPixelFormat::Argb32 : TPixelFormat::Rgb32;
  if (Animation && Animation->Canvas == FHeader.Stored) StartAnimation(std::move(*Animation));
}

void TPngDecoder::StartAnimation(TApngStart Start) {
  // The canvas with what lay beneath a frame, and a frame's pixels before they are drawn on it.
  const int64_t FramesWork =
      TFrameCanvas::WorkBytes(FHeader.Stored) + static_cast<int64_t>(PixelBytes(FHeader.Stored));
  // One too large to play is read as the still picture it also is, without the work of frames.
  if (!TFramePlayer::Plays(FHeader.Stored, FramesWork)) return;
  FAnimation = std::make_unique<TAnimation>();
  TAnimation& Frames = *FAnimation;
  Frames.Start = std::move(Start);
  // Frames drawn over each other leave pixels uncovered.
  FHeader.Format = TPixelFormat::Argb32;
  FHeader.Animated = true;
  FHeader.Repeats = Frames.Start.Repeats;
  FHeader.WorkBytes = FramesWork;
  if (Frames.Start.Default) {
    Frames.Frames.push_back(*Frames.Start.Default);
    FDelay = Frames.Start.Default->DelayMs;
    // DecodeRows gives the first frame.
    Frames.Next = 1;
  }
}

TPngDecoder::~TPngDecoder() = default;

int32_t TPngDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  const int32_t Height = FHeader.Stored.Height;
  // An interlaced picture comes in passes over all its rows: it is read whole.
  const int32_t Last = State.Passes > 1 ? Height : std::clamp(Row, 0, Height);
  const int64_t Total = int64_t{Height} * State.Passes;
  const int64_t Wanted = State.Passes > 1 ? Total : Last;
  while (FRowsRead < Wanted) {
    if (FRowsRead % RowsAtOnce == 0 && Cancel.Raised()) throw TCancelled();
    const auto Y = static_cast<int32_t>(FRowsRead % Height);
    if (!ReadRow(State, Target.Row(Y))) Fail();
    ++FRowsRead;
  }
  if (FRowsRead == Total && !FEnded) {
    // An animation's chunks after the first frame are read as its frames are asked for.
    if (!FAnimation && !ReadEnd(State)) Fail();
    FEnded = true;
  }
  return static_cast<int32_t>(std::min<int64_t>(FRowsRead, Height));
}

// The frame at Index drawn on the canvas, which holds the frames before it.
void TPngDecoder::DrawFrame(size_t Index, const TCancel& Cancel) {
  TAnimation& Frames = *FAnimation;
  const TApngFrame& Frame = Frames.Frames[Index];
  Frames.Pixels.resize(static_cast<size_t>(Frame.Width) * static_cast<size_t>(Frame.Height) * 4);
  TApngFrameStream Stream(*FState->Bytes, Frames.Start, Frame);
  DecodeFramePixels(Stream, Frame, Frames.Pixels.data(), Cancel);
  TFrameCanvas& Canvas = *Frames.Canvas;
  Canvas.Begin(Frame.X, Frame.Y, {Frame.Width, Frame.Height}, Frame.Dispose);
  Canvas.Draw(Frame.Y, Frame.Height, Frames.Pixels.data(), int64_t{Frame.Width} * 4, Frame.Blend);
  Frames.Drawn = Index + 1;
}

bool TPngDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  if (!FAnimation) return false;
  if (Cancel.Raised()) throw TCancelled();
  if (Target.Size() != FHeader.Stored) throw Exception("the APNG frame's memory is not its size");
  TAnimation& Frames = *FAnimation;
  if (!Frames.Canvas) {
    Frames.Canvas.emplace(FHeader.Stored);
    Frames.Canvas->Restart();
  }
  if (FromStart) {
    Frames.Canvas->Restart();
    Frames.Next = 0;
    Frames.Drawn = 0;
  }
  // The first frame came from DecodeRows straight into the picture: the frames after it are drawn
  // over it.
  while (Frames.Drawn < Frames.Next) DrawFrame(Frames.Drawn, Cancel);
  if (Frames.Next >= Frames.Start.Frames) return false;
  if (Frames.Next == Frames.Frames.size()) {
    if (Frames.Frames.size() == MaxFramesKept) return false;
    const bool First = Frames.Frames.empty();
    TApngFrame Frame;
    const uint64_t From = First ? Frames.Start.FirstIdat : Frames.Frames.back().Data;
    const uint32_t Sequence = First ? 0 : Frames.Frames.back().Sequence + 1;
    if (!FindFrame(*FState->Bytes, From, Sequence, FHeader.Stored, Frame, Cancel)) return false;
    Frames.Frames.push_back(Frame);
  }
  DrawFrame(Frames.Next, Cancel);
  ++Frames.Next;
  Frames.Canvas->CopyRows(Target, 0, Target.Height());
  FDelay = Frames.Frames[Frames.Next - 1].DelayMs;
  return true;
}

void TPngDecoder::Fail() {
  if (FState->Stop == TStop::Cancelled) throw TCancelled();
  throw Exception("damaged PNG data");
}

}  // namespace orvi
