#include "helper/AvifDecoder.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "pictures/Budget.h"
#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

// Rows converted from YUV at once, between looks at the cancel flag.
constexpr int32_t BandRows = 64;
// libavif refuses, while it reads the boxes, a picture of more pixels than the largest the
// viewer shows, or with a side longer than its default limit.
constexpr uint32_t MaxPixels =
    static_cast<uint32_t>(std::min<int64_t>(MaxImageBytes / 4, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
constexpr uint32_t MaxSide = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;
// The AV1 decoder pads its frames to whole superblocks of this side.
constexpr int64_t CodecBlock = 128;
// What the AV1 decoder keeps beside its frame (block modes, loop filter and CDEF levels, the
// edges of the rows of superblocks): half a byte a pixel, as measured with dav1d.
constexpr int64_t PixelsPerCodecByte = 2;
// The container's boxes looked through for the primary item's type, and the most of the item
// list read; a list past that is taken for a grid's.
constexpr int MaxBoxes = 1024;
// The frames an AV1 decoder keeps for those after them to refer to.
constexpr int64_t ReferenceFrames = 8;
constexpr uint64_t MaxItemListBytes = uint64_t{1} << 20;

}  // namespace

struct TAvifDecoder::TState {
  IByteSource* Bytes = nullptr;
  avifIO Io{};
  // The bytes of libavif's last read, which it copies before it reads again.
  std::vector<uint8_t> Read;
  // Why the byte source failed, for the message.
  std::string Failure;
  bool Cancelled = false;
  avifDecoder* Decoder = nullptr;
  bool Decoded = false;
  // A band of the decoded picture's rows, over its planes.
  avifImage* View = nullptr;
  // The band converted to paint pixels, for a turned picture; for an upright one, the rows
  // above the band that its conversion writes over.
  std::vector<uint8_t> Band;
  ~TState() { Release(); }
  void Release() {
    if (View) avifImageDestroy(View);
    View = nullptr;
    if (Decoder) avifDecoderDestroy(Decoder);
    Decoder = nullptr;
    Read = {};
    Band = {};
  }
};

namespace {

using TState = TAvifDecoder::TState;

// libavif reads through this; no C++ exception crosses its frames. The range is cut at the end
// of the file, as libavif expects.
avifResult ReadAt(avifIO* Io, uint32_t Flags, uint64_t Offset, size_t Size, avifROData* Out) {
  auto& State = *static_cast<TState*>(Io->data);
  try {
    const uint64_t FileSize = State.Bytes->Size();
    if (Flags != 0 || Offset > FileSize) return AVIF_RESULT_IO_ERROR;
    const auto Count = static_cast<size_t>(std::min<uint64_t>(Size, FileSize - Offset));
    State.Read.resize(Count);
    State.Bytes->Seek(Offset);
    for (size_t Got = 0; Got < Count;) {
      const size_t Now = State.Bytes->Read(State.Read.data() + Got, Count - Got);
      if (Now == 0) {
        State.Failure = "the file became shorter";
        return AVIF_RESULT_IO_ERROR;
      }
      Got += Now;
    }
    Out->data = State.Read.data();
    Out->size = Count;
    return AVIF_RESULT_OK;
  } catch (const TCancelled&) {
    State.Cancelled = true;
  } catch (const std::bad_alloc&) {
    return AVIF_RESULT_OUT_OF_MEMORY;
  } catch (const std::exception& Error) {
    State.Failure = Error.what();
  }
  return AVIF_RESULT_IO_ERROR;
}

void Check(const TState& State, avifResult Result, const char* What) {
  if (State.Cancelled) throw TCancelled();
  if (Result == AVIF_RESULT_OK) return;
  std::string Message = std::string("cannot ") + What + " the AVIF picture: ";
  if (!State.Failure.empty()) {
    Message += State.Failure;
  } else {
    Message += avifResultToString(Result);
    const char* Detail = State.Decoder ? State.Decoder->diag.error : "";
    if (Detail[0]) Message += std::string(" (") + Detail + ")";
  }
  throw Exception(Message);
}

// The EXIF orientation of a picture stored as it is decoded and shown turned anti-clockwise by
// irot's quarter turns, then mirrored by imir: top and bottom exchanged (0) or left and right (1).
int OrientationOf(const avifImage& Image) {
  constexpr int Turned[4] = {1, 8, 3, 6};
  constexpr int TurnedTopToBottom[4] = {4, 5, 2, 7};
  constexpr int TurnedLeftToRight[4] = {2, 7, 4, 5};
  const int Angle = (Image.transformFlags & AVIF_TRANSFORM_IROT) ? Image.irot.angle & 3 : 0;
  if (!(Image.transformFlags & AVIF_TRANSFORM_IMIR)) return Turned[Angle];
  return (Image.imir.mode & 1) ? TurnedLeftToRight[Angle] : TurnedTopToBottom[Angle];
}

std::string ProfileOf(const avifImage& Image) {
  if (Image.icc.size == 0 || Image.icc.size > MaxColourProfileBytes) return {};
  return {reinterpret_cast<const char*>(Image.icc.data), Image.icc.size};
}

// Rows of chroma converted beside a band's own, above and below, for the picture's chroma
// rows to be blended with their neighbours as in one conversion of the whole picture.
int32_t MarginOf(const avifImage& Image) {
  avifPixelFormatInfo Info;
  avifGetPixelFormatInfo(Image.yuvFormat, &Info);
  return Info.chromaShiftY ? 2 : 0;
}

uint32_t BigEndian32(const uint8_t* Bytes) {
  return uint32_t{Bytes[0]} << 24 | uint32_t{Bytes[1]} << 16 | uint32_t{Bytes[2]} << 8 | Bytes[3];
}

constexpr uint32_t FourCc(const char (&Name)[5]) {
  return uint32_t{static_cast<uint8_t>(Name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(Name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(Name[2])} << 8 | static_cast<uint8_t>(Name[3]);
}

// Count bytes at Offset; false when the file ends first.
bool ReadExactly(IByteSource& Bytes, uint64_t Offset, uint8_t* Into, size_t Count) {
  Bytes.Seek(Offset);
  for (size_t Got = 0; Got < Count;) {
    const size_t Now = Bytes.Read(Into + Got, Count - Got);
    if (Now == 0) return false;
    Got += Now;
  }
  return true;
}

struct TBox {
  uint32_t Type = 0;
  uint64_t Content = 0;
  uint64_t End = 0;
};

// The header of the box at At, which must end by End; At moves past the box.
bool NextBox(IByteSource& Bytes, uint64_t& At, uint64_t End, TBox& Box) {
  uint8_t Head[16];
  if (At > End || End - At < 8 || !ReadExactly(Bytes, At, Head, 8)) return false;
  uint64_t Size = BigEndian32(Head);
  uint64_t HeadSize = 8;
  if (Size == 1) {
    if (End - At < 16 || !ReadExactly(Bytes, At + 8, Head + 8, 8)) return false;
    Size = uint64_t{BigEndian32(Head + 8)} << 32 | BigEndian32(Head + 12);
    HeadSize = 16;
  } else if (Size == 0) {
    Size = End - At;
  }
  if (Size < HeadSize || Size > End - At) return false;
  Box = {BigEndian32(Head + 4), At + HeadSize, At + Size};
  At += Size;
  return true;
}

// The type of the item with Id in the content of an item information box, 0 if not found.
uint32_t ItemType(const std::vector<uint8_t>& List, uint32_t Id) {
  if (List.size() < 4) return 0;
  size_t At = List[0] == 0 ? 6 : 8;
  while (At + 8 <= List.size()) {
    const uint64_t Size = BigEndian32(&List[At]);
    if (Size < 8 || Size > List.size() - At) return 0;
    const uint8_t* Entry = &List[At + 8];
    const size_t Length = static_cast<size_t>(Size) - 8;
    // Entries of version 2 and 3: version and flags, the item's id, its protection, its type.
    if (BigEndian32(&List[At + 4]) == FourCc("infe") && Length >= 1 && Entry[0] >= 2) {
      const bool Wide = Entry[0] >= 3;
      if (Length >= (Wide ? 14u : 12u)) {
        const uint32_t EntryId =
            Wide ? BigEndian32(Entry + 4) : (uint32_t{Entry[4]} << 8 | Entry[5]);
        if (EntryId == Id) return BigEndian32(Entry + (Wide ? 10 : 8));
      }
    }
    At += static_cast<size_t>(Size);
  }
  return 0;
}

// Whether the primary item is a grid of pictures, which libavif decodes one by one, each with a
// decoder and frame of its own, into planes for the whole picture. Looked up in the boxes
// libavif has read already: it has not given this out.
bool PrimaryIsGrid(IByteSource& Bytes) {
  const uint64_t FileEnd = Bytes.Size();
  uint64_t At = 0;
  TBox Meta;
  for (int K = 0;; ++K) {
    if (K == MaxBoxes || !NextBox(Bytes, At, FileEnd, Meta)) return false;
    if (Meta.Type == FourCc("meta")) break;
  }
  // A full box: version and flags come first.
  At = Meta.Content + 4;
  uint32_t Primary = 0;
  std::vector<uint8_t> Items;
  TBox Child;
  for (int K = 0; K < MaxBoxes && NextBox(Bytes, At, Meta.End, Child); ++K) {
    const uint64_t Length = Child.End - Child.Content;
    if (Child.Type == FourCc("pitm") && Length >= 6) {
      uint8_t Box[8] = {};
      if (!ReadExactly(Bytes, Child.Content, Box, Length >= 8 ? 8 : 6)) return false;
      Primary = Box[0] == 0 ? (uint32_t{Box[4]} << 8 | Box[5]) : BigEndian32(Box + 4);
    } else if (Child.Type == FourCc("iinf")) {
      if (Length > MaxItemListBytes) return true;
      Items.resize(static_cast<size_t>(Length));
      if (!ReadExactly(Bytes, Child.Content, Items.data(), Items.size())) return false;
    }
  }
  return ItemType(Items, Primary) == FourCc("grid");
}

int64_t RoundUp(int64_t Value, int64_t Step) { return (Value + Step - 1) / Step * Step; }

// The frame's time in milliseconds, for any value the file's timing gives.
int32_t DelayOf(const avifImageTiming& Timing) {
  const double Ms = Timing.duration * 1000;
  if (!(Ms > 0)) return 0;
  return Ms >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::lround(Ms));
}

// How often a sequence plays again; libavif before 1.0 does not read it, and a sequence that does
// not tell plays on.
int32_t RepeatsOf(const avifDecoder& Decoder) {
#if AVIF_VERSION >= 1000000
  if (Decoder.repetitionCount >= 0) return Decoder.repetitionCount;
#else
  static_cast<void>(Decoder);
#endif
  return PlaysForever;
}

// What the decode needs beside the paint memory: the AV1 decoder's frames (colour planes by
// depth and subsampling, the alpha plane), its tables, the compressed data twice (as read, and
// libavif's copy) and the band of rows. A grid's tiles have frames of their own, beside the
// planes of the whole picture they are copied into.
int64_t WorkBytesOf(const avifDecoder& Decoder, int Orientation, bool Grid) {
  const avifImage& Image = *Decoder.image;
  avifPixelFormatInfo Info;
  avifGetPixelFormatInfo(Image.yuvFormat, &Info);
  const int64_t Width = RoundUp(Image.width, CodecBlock);
  const int64_t Height = RoundUp(Image.height, CodecBlock);
  const int64_t Luma = Width * Height;
  const int64_t Chroma =
      Info.monochrome ? 0 : 2 * (Width >> Info.chromaShiftX) * (Height >> Info.chromaShiftY);
  const int64_t Alpha = Decoder.alphaPresent ? Luma : 0;
  const int64_t Sample = Image.depth > 8 ? 2 : 1;
  int64_t Planes = (Luma + Chroma + Alpha) * Sample;
  if (Decoder.imageCount > 1) Planes *= ReferenceFrames;
  if (Grid) {
    const int64_t Pixels = int64_t{Image.width} * Image.height;
    Planes += (Pixels * (Decoder.alphaPresent ? 2 : 1) +
               (Info.monochrome ? 0 : 2 * Pixels >> (Info.chromaShiftX + Info.chromaShiftY))) *
              Sample;
  }
  const int64_t Tables = Luma / PixelsPerCodecByte;
  avifExtent Extent{};
  if (avifDecoderNthImageMaxExtent(&Decoder, 0, &Extent) != AVIF_RESULT_OK) Extent.size = 0;
  const int64_t Compressed = 2 * static_cast<int64_t>(Extent.size);
  const int64_t BandHeight = Orientation == 1 ? MarginOf(Image) : BandRows + 2 * MarginOf(Image);
  const int64_t Band = BandHeight * Image.width * 4;
  return Planes + Tables + Compressed + Band;
}

}  // namespace

TAvifDecoder::TAvifDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  TState& State = *FState;
  State.Bytes = &Bytes;
  State.Io.read = ReadAt;
  State.Io.sizeHint = Bytes.Size();
  State.Io.persistent = AVIF_FALSE;
  State.Io.data = &State;
  State.Decoder = avifDecoderCreate();
  if (!State.Decoder) throw Exception("cannot read the AVIF picture: out of memory");
  avifDecoder& Decoder = *State.Decoder;
  Decoder.maxThreads = 2;
  Decoder.imageSizeLimit = MaxPixels;
  Decoder.imageDimensionLimit = MaxSide;
  Decoder.strictFlags = AVIF_STRICT_ENABLED;
  Decoder.ignoreExif = AVIF_TRUE;
  Decoder.ignoreXMP = AVIF_TRUE;
  // Not owned: with no destroy function libavif leaves the reader alone.
  avifDecoderSetIO(&Decoder, &State.Io);
  const avifResult Parsed = avifDecoderParse(&Decoder);
  // Whatever libavif needs of what it read it has copied.
  State.Read = {};
  Check(State, Parsed, "read");
  const avifImage& Image = *Decoder.image;
  if (Image.width == 0 || Image.height == 0 || Image.width > MaxSide || Image.height > MaxSide) {
    throw Exception("cannot read the AVIF picture: no size");
  }
  FHeader.Stored = {static_cast<int32_t>(Image.width), static_cast<int32_t>(Image.height)};
  FHeader.Orientation = OrientationOf(Image);
  FHeader.Format = Decoder.alphaPresent ? TPixelFormat::Argb32 : TPixelFormat::Rgb32;
  FHeader.IccProfile = ProfileOf(Image);
  FHeader.WorkBytes = WorkBytesOf(Decoder, FHeader.Orientation, PrimaryIsGrid(Bytes));
  FHeader.Animated = Decoder.imageCount > 1;
  if (FHeader.Animated) FHeader.Repeats = RepeatsOf(Decoder);
}

TAvifDecoder::~TAvifDecoder() = default;

// The AV1 decode of the whole first picture, which cannot stop part-way.
void TAvifDecoder::Decode(const TCancel& Cancel) {
  TState& State = *FState;
  if (Cancel.Raised()) throw TCancelled();
  const avifResult Decoded = avifDecoderNextImage(State.Decoder);
  State.Read = {};
  Check(State, Decoded, "decode");
  State.Decoded = true;
  if (Cancel.Raised()) throw TCancelled();
  CheckFrame();
  State.View = avifImageCreateEmpty();
  if (!State.View) throw Exception("cannot decode the AVIF picture: out of memory");
}

// Every frame of a sequence must be the size the header gives, for it to fill the memory.
void TAvifDecoder::CheckFrame() {
  const avifImage& Image = *FState->Decoder->image;
  if (Image.width != static_cast<uint32_t>(FHeader.Stored.Width) ||
      Image.height != static_cast<uint32_t>(FHeader.Stored.Height)) {
    throw Exception("the AVIF picture is not the size its header gives");
  }
  if (!Image.yuvPlanes[AVIF_CHAN_Y]) throw Exception("cannot decode the AVIF picture: no pixels");
  FDelay = DelayOf(FState->Decoder->imageTiming);
}

// Stored rows First to Last (exclusive, First even) converted to paint pixels and put in place.
void TAvifDecoder::ConvertBand(const TPixelBuffer& Target, int32_t First, int32_t Last) {
  TState& State = *FState;
  const avifImage& Image = *State.Decoder->image;
  const int32_t Margin = MarginOf(Image);
  const int32_t From = std::max(0, First - Margin);
  const int32_t To = std::min(FHeader.Stored.Height, Last + Margin);
  const avifCropRect Rect{0, static_cast<uint32_t>(From), Image.width,
                          static_cast<uint32_t>(To - From)};
  if (avifImageSetViewRect(State.View, &Image, &Rect) != AVIF_RESULT_OK) {
    throw Exception("cannot decode the AVIF picture: odd rows");
  }
  avifRGBImage Rgb;
  avifRGBImageSetDefaults(&Rgb, State.View);
  Rgb.depth = 8;
  // Blue, green, red, alpha in memory: the paint pixel's native word.
  Rgb.format = AVIF_RGB_FORMAT_BGRA;
  const auto RowBytes = static_cast<size_t>(Image.width) * 4;
  const size_t Above = static_cast<size_t>(First - From) * RowBytes;
  if (FHeader.Orientation == 1) {
    // Straight into the paint memory; the rows above the band are done already (and may have
    // been finished since), so they are put back as they were.
    State.Band.resize(Above);
    if (Above > 0) std::memcpy(State.Band.data(), Target.Row(From), Above);
    Rgb.pixels = Target.Row(From);
    Rgb.rowBytes = static_cast<uint32_t>(Target.Stride());
    const avifResult Converted = avifImageYUVToRGB(State.View, &Rgb);
    if (Above > 0) std::memcpy(Target.Row(From), State.Band.data(), Above);
    Check(State, Converted, "convert");
    return;
  }
  State.Band.resize(static_cast<size_t>(To - From) * RowBytes);
  Rgb.pixels = State.Band.data();
  Rgb.rowBytes = static_cast<uint32_t>(RowBytes);
  Check(State, avifImageYUVToRGB(State.View, &Rgb), "convert");
  TOrientedRows(Target, FHeader.Stored, FHeader.Orientation)
      .Put(First, Last - First, State.Band.data() + Above, static_cast<int64_t>(RowBytes));
}

int32_t TAvifDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  const int32_t Height = FHeader.Stored.Height;
  if (FRowsDone == Height) return FRowsDone;
  if (Target.Size() != FHeader.Shown()) {
    throw Exception("the AVIF picture's memory is not its size");
  }
  if (!State.Decoded) Decode(Cancel);
  // Bands start on even rows, where a row of chroma starts when it is shared by two.
  int32_t Last = std::clamp(Row, 0, Height);
  Last = std::min(Height, Last + (Last & 1));
  while (FRowsDone < Last) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t End = std::min(Last, FRowsDone + BandRows);
    ConvertBand(Target, FRowsDone, End);
    FRowsDone = End;
  }
  // The planes go as soon as every row is in place, unless the frames after them are to come.
  if (FRowsDone == Height && !FHeader.Animated) State.Release();
  return FRowsDone;
}

bool TAvifDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  TState& State = *FState;
  if (!FHeader.Animated) return false;
  if (Cancel.Raised()) throw TCancelled();
  if (Target.Size() != FHeader.Shown()) {
    throw Exception("the AVIF picture's memory is not its size");
  }
  if (!State.View) {
    State.View = avifImageCreateEmpty();
    if (!State.View) throw Exception("cannot decode the AVIF picture: out of memory");
  }
  // The AV1 decode of a whole frame, which cannot stop part-way.
  const avifResult Decoded =
      FromStart ? avifDecoderNthImage(State.Decoder, 0) : avifDecoderNextImage(State.Decoder);
  State.Read = {};
  if (Decoded == AVIF_RESULT_NO_IMAGES_REMAINING && !State.Cancelled) return false;
  Check(State, Decoded, "decode");
  State.Decoded = true;
  if (Cancel.Raised()) throw TCancelled();
  CheckFrame();
  const int32_t Height = FHeader.Stored.Height;
  for (int32_t Row = 0; Row < Height; Row += BandRows) {
    if (Cancel.Raised()) throw TCancelled();
    ConvertBand(Target, Row, std::min(Height, Row + BandRows));
  }
  return true;
}

}  // namespace orvi
