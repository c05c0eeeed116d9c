#include "helper/HeifDecoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>

#include "pictures/Budget.h"

namespace orvi {
namespace {

// libheif refuses pictures wider or higher than this while it reads the boxes: the side of the
// largest picture the viewer shows (16384 x 16384 at four bytes a pixel), so an absurd size is
// refused before anything is allocated for it. CheckMemory bounds the rest.
constexpr int MaxSide = 16384;
constexpr int RowsAtOnce = 64;
// Fewer rows than twice this are copied by one thread: a second is not worth its start.
constexpr int32_t RowsSharedOut = 256;

void InitLibrary() {
  static std::once_flag Once;
  std::call_once(Once, [] { heif_init(nullptr); });
}

void Check(heif_error Error) {
  if (Error.code != heif_error_Ok) {
    throw Exception(std::string("cannot read the HEIF picture: ") +
                    (Error.message ? Error.message : "unknown error"));
  }
}

}  // namespace

struct THeifDecoder::TState {
  IByteSource* Bytes = nullptr;
  bool Cancelled = false;
  heif_context* Context = nullptr;
  heif_image_handle* Handle = nullptr;
  heif_image* Image = nullptr;
  bool HasAlpha = false;
  ~TState() {
    if (Image) heif_image_release(Image);
    if (Handle) heif_image_handle_release(Handle);
    if (Context) heif_context_free(Context);
  }
};

namespace {

using TState = THeifDecoder::TState;

// libheif reads through these; no C++ exception crosses its frames.
int64_t PositionOf(void* State) {
  return static_cast<int64_t>(static_cast<TState*>(State)->Bytes->Position());
}

int ReadInto(void* Data, size_t Size, void* UserData) {
  auto& State = *static_cast<TState*>(UserData);
  auto* Into = static_cast<char*>(Data);
  try {
    while (Size > 0) {
      const size_t Count = State.Bytes->Read(Into, Size);
      if (Count == 0) return 1;
      Into += Count;
      Size -= Count;
    }
    return 0;
  } catch (const TCancelled&) {
    State.Cancelled = true;
  } catch (const std::exception&) {
  }
  return 1;
}

int SeekTo(int64_t Position, void* UserData) {
  auto& State = *static_cast<TState*>(UserData);
  if (Position < 0) return 1;
  try {
    State.Bytes->Seek(static_cast<uint64_t>(Position));
    return 0;
  } catch (const std::exception&) {
  }
  return 1;
}

heif_reader_grow_status WaitForSize(int64_t Size, void* UserData) {
  const uint64_t Have = static_cast<TState*>(UserData)->Bytes->Size();
  return Size >= 0 && static_cast<uint64_t>(Size) <= Have ? heif_reader_grow_status_size_reached
                                                          : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader Reader = {1, PositionOf, ReadInto, SeekTo, WaitForSize};

std::string ProfileOf(const heif_image_handle* Handle) {
  const size_t Size = heif_image_handle_get_raw_color_profile_size(Handle);
  if (Size == 0 || Size > MaxColourProfileBytes) return {};
  std::string Profile(Size, '\0');
  if (heif_image_handle_get_raw_color_profile(Handle, Profile.data()).code != heif_error_Ok) {
    return {};
  }
  return Profile;
}

// What libheif holds beside the paint memory: the codec's planes (1.5 to 6 bytes a pixel,
// more for deep colour) and the interleaved RGB(A) it converts them to.
int64_t WorkBytesOf(TSize Size, int LumaBits, bool HasAlpha) {
  const int64_t Planes = LumaBits > 8 ? 6 : 3;
  return int64_t{Size.Width} * Size.Height * (Planes + (HasAlpha ? 4 : 3));
}

// The paint memory's rows, taken from the image once: two threads fill it, and the image's own
// accessors are not to be called from both.
struct TRows {
  uint8_t* Bits;
  int64_t BytesPerLine;
  int Width;
};

// RGB or RGBA rows as libheif gives them into 32-bit paint pixels.
void PutRows(const TRows& Target, const uint8_t* Rows, int Stride, int First, int Count,
             bool Alpha) {
  for (int Y = First; Y < First + Count; ++Y) {
    const uint8_t* From = Rows + int64_t{Stride} * Y;
    auto* Into = reinterpret_cast<TPixel*>(Target.Bits + Target.BytesPerLine * Y);
    for (int X = 0; X < Target.Width; ++X, From += Alpha ? 4 : 3) {
      Into[X] = PixelOf(From[0], From[1], From[2], Alpha ? From[3] : 0xFF);
    }
  }
}

// Rows First..Last, a batch at a time, looking at the cancel flag between batches.
void PutRowsInBatches(const TRows& Target, const uint8_t* Rows, int Stride, int32_t First,
                      int32_t Last, bool Alpha, const TCancel& Cancel) {
  for (int32_t Row = First; Row < Last;) {
    if (Cancel.Raised()) throw TCancelled();
    const int Count = std::min(RowsAtOnce, Last - Row);
    PutRows(Target, Rows, Stride, Row, Count, Alpha);
    Row += Count;
  }
}

}  // namespace

void THeifDecoder::LoadPlugins() { InitLibrary(); }

THeifDecoder::THeifDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  InitLibrary();
  TState& State = *FState;
  State.Bytes = &Bytes;
  State.Context = heif_context_alloc();
  if (!State.Context) throw Exception("cannot read the HEIF picture: out of memory");
  heif_context_set_maximum_image_size_limit(State.Context, MaxSide);
  const heif_error Read = heif_context_read_from_reader(State.Context, &Reader, &State, nullptr);
  if (State.Cancelled) throw TCancelled();
  Check(Read);
  Check(heif_context_get_primary_image_handle(State.Context, &State.Handle));
  FHeader.Stored = {heif_image_handle_get_width(State.Handle),
                    heif_image_handle_get_height(State.Handle)};
  if (FHeader.Stored.Width <= 0 || FHeader.Stored.Height <= 0) {
    throw Exception("cannot read the HEIF picture: no size");
  }
  State.HasAlpha = heif_image_handle_has_alpha_channel(State.Handle) != 0;
  FHeader.Format = State.HasAlpha ? TPixelFormat::Argb32 : TPixelFormat::Rgb32;
  FHeader.WorkBytes = WorkBytesOf(
      FHeader.Stored, heif_image_handle_get_luma_bits_per_pixel(State.Handle), State.HasAlpha);
  FHeader.IccProfile = ProfileOf(State.Handle);
}

THeifDecoder::~THeifDecoder() = default;

void THeifDecoder::Decode(const TCancel& Cancel) {
  TState& State = *FState;
  if (Cancel.Raised()) throw TCancelled();
  std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> Options(
      heif_decoding_options_alloc(), heif_decoding_options_free);
  if (!Options) throw Exception("cannot decode the HEIF picture: out of memory");
  Options->convert_hdr_to_8bit = 1;
  const heif_error Decoded = heif_decode_image(
      State.Handle, &State.Image, heif_colorspace_RGB,
      State.HasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, Options.get());
  if (State.Cancelled) throw TCancelled();
  Check(Decoded);
  if (heif_image_get_width(State.Image, heif_channel_interleaved) != FHeader.Stored.Width ||
      heif_image_get_height(State.Image, heif_channel_interleaved) != FHeader.Stored.Height ||
      heif_image_get_bits_per_pixel_range(State.Image, heif_channel_interleaved) != 8) {
    throw Exception("the HEIF picture is not the size its header gives");
  }
}

int32_t THeifDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  if (FRowsDone == FHeader.Stored.Height) return FRowsDone;
  if (!State.Image) Decode(Cancel);
  int Stride = 0;
  const uint8_t* Rows =
      heif_image_get_plane_readonly(State.Image, heif_channel_interleaved, &Stride);
  if (!Rows) throw Exception("cannot decode the HEIF picture: no pixels");
  if (Target.Width() != FHeader.Stored.Width || Target.Height() < FHeader.Stored.Height) {
    throw Exception("the HEIF picture's memory is not its size");
  }
  const TRows Into{Target.Bits(), Target.Stride(), Target.Width()};
  const int32_t Last = std::clamp(Row, 0, FHeader.Stored.Height);
  if (Last - FRowsDone >= 2 * RowsSharedOut) {
    // Most of the copy's time is the first touch of the target's pages, which a second
    // processor halves: it takes the lower half of the rows.
    const int32_t Middle = FRowsDone + (Last - FRowsDone) / 2;
    std::future<void> Lower =
        std::async(std::launch::async, PutRowsInBatches, std::cref(Into), Rows, Stride, Middle,
                   Last, State.HasAlpha, std::cref(Cancel));
    PutRowsInBatches(Into, Rows, Stride, FRowsDone, Middle, State.HasAlpha, Cancel);
    Lower.get();
  } else {
    PutRowsInBatches(Into, Rows, Stride, FRowsDone, Last, State.HasAlpha, Cancel);
  }
  FRowsDone = std::max(FRowsDone, Last);
  if (FRowsDone == FHeader.Stored.Height) {
    // The decoded copy is no longer needed once every row is in place.
    heif_image_release(State.Image);
    State.Image = nullptr;
  }
  return FRowsDone;
}

}  // namespace orvi
