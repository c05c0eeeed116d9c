#include "pictures/JpegDecoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs the standard I/O declarations before it.
#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "pictures/Budget.h"
#include "pictures/ColourProfile.h"
#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

constexpr int ExifMarker = JPEG_APP0 + 1;
// An ICC profile is carried in APP2 markers, each tagged and numbered, as many as it needs.
constexpr int IccMarker = JPEG_APP0 + 2;
constexpr char IccTag[] = "ICC_PROFILE";  // With its closing zero, 12 bytes.
constexpr size_t IccTagBytes = sizeof(IccTag);
constexpr size_t IccHeaderBytes = IccTagBytes + 2;
constexpr int MaxIccChunks = 255;
constexpr size_t ReadBlock = size_t{64} << 10;
constexpr JDIMENSION RowsAtOnce = 16;
// No encoder writes anywhere near this many scans; a file with more is built to keep a decoder
// busy for minutes. Each scan passes over the whole picture, so a large one gets fewer.
constexpr int MaxScans = 100;
constexpr int MinScans = 16;
constexpr int64_t MaxBlockPasses = int64_t{64} << 20;
// An encoder never sends a scan that refines what is already refined; a file that does so again
// and again is built to keep the decoder busy.
constexpr int MaxBogusScans = 2;

// The byte order of Rgb32 pixels in memory; libjpeg sets the fourth byte to 0xFF.
constexpr J_COLOR_SPACE PaintOrder = JCS_EXT_BGRA;

enum class TStop { None, Damaged, Cancelled, TooManyScans, ReadFailed };

}  // namespace

// libjpeg reports a fatal error by calling back; the jump leaves its C frames, which hold nothing
// to unwind, back to the step that started it. Nothing C++ crosses a libjpeg frame: the byte
// source's failures are turned into such a jump as well.
struct TJpegDecoder::TState {
  jpeg_decompress_struct Info{};
  jpeg_error_mgr Error{};
  jpeg_source_mgr Source{};
  jpeg_progress_mgr Progress{};
  std::jmp_buf Jump{};
  IByteSource* Bytes = nullptr;
  const TCancel* Cancel = nullptr;
  TStop Stop = TStop::None;
  int ScanLimit = MaxScans;
  int BogusScans = 0;
  int LastBogusScan = 0;
  // The pieces of the ICC profile, by their sequence number (1 to IccCount); IccBroken once
  // they cannot make one profile, or would make one too large to look at.
  std::array<std::string, MaxIccChunks + 1> IccChunks;
  int IccCount = 0;
  size_t IccBytes = 0;
  bool IccBroken = false;
  bool Created = false;
  std::array<JOCTET, ReadBlock> Buffer{};
  ~TState() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

namespace {

using TState = TJpegDecoder::TState;

TState& StateOf(j_common_ptr Info) { return *static_cast<TState*>(Info->client_data); }

[[noreturn]] void Stop(j_common_ptr Info, TStop Why) {
  StateOf(Info).Stop = Why;
  std::longjmp(StateOf(Info).Jump, 1);
}

[[noreturn]] void JumpOut(j_common_ptr Info) { Stop(Info, TStop::Damaged); }

void Silent(j_common_ptr /*Info*/) {}

void InitSource(j_decompress_ptr /*Info*/) {}

void TermSource(j_decompress_ptr /*Info*/) {}

// Runs every iMCU row while libjpeg takes in the scans of a progressive picture.
void Monitor(j_common_ptr Common) {
  const TState& State = StateOf(Common);
  if (State.Cancel && State.Cancel->Raised()) Stop(Common, TStop::Cancelled);
  const auto* Info = reinterpret_cast<j_decompress_ptr>(Common);
  if (Info->input_scan_number > State.ScanLimit) Stop(Common, TStop::TooManyScans);
}

// Warnings are silent, but scans that refine the same bits again are counted.
void Warn(j_common_ptr Common, int Level) {
  TState& State = StateOf(Common);
  const auto* Info = reinterpret_cast<j_decompress_ptr>(Common);
  if (Level != -1 || Common->err->msg_code != JWRN_BOGUS_PROGRESSION ||
      Info->input_scan_number == State.LastBogusScan) {
    return;
  }
  State.LastBogusScan = Info->input_scan_number;
  if (++State.BogusScans > MaxBogusScans) Stop(Common, TStop::TooManyScans);
}

size_t ReadSome(TState& State) {
  try {
    return State.Bytes->Read(State.Buffer.data(), State.Buffer.size());
  } catch (const TCancelled&) {
    State.Stop = TStop::Cancelled;
  } catch (const std::exception&) {
    State.Stop = TStop::ReadFailed;
  }
  return 0;
}

boolean FillInput(j_decompress_ptr Info) {
  TState& State = StateOf(reinterpret_cast<j_common_ptr>(Info));
  size_t Count = ReadSome(State);
  if (State.Stop != TStop::None) std::longjmp(State.Jump, 1);
  if (Count == 0) {
    // A file cut short shows as far as it goes, the rest grey, as every libjpeg reader shows it.
    Info->err->msg_code = JWRN_JPEG_EOF;
    Info->err->emit_message(reinterpret_cast<j_common_ptr>(Info), -1);
    State.Buffer[0] = 0xFF;
    State.Buffer[1] = JPEG_EOI;
    Count = 2;
  }
  State.Source.next_input_byte = State.Buffer.data();
  State.Source.bytes_in_buffer = Count;
  return TRUE;
}

void SkipInput(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  jpeg_source_mgr& Source = *Info->src;
  auto Remaining = static_cast<size_t>(Count);
  while (Remaining > Source.bytes_in_buffer) {
    Remaining -= Source.bytes_in_buffer;
    FillInput(Info);
  }
  Source.next_input_byte += Remaining;
  Source.bytes_in_buffer -= Remaining;
}

// The marker readers below run inside jpeg_read_header, whose return point catches a failed read.
// Our source never suspends: a byte is always there once the buffer is refilled.
void NeedInput(j_decompress_ptr Info) {
  if (Info->src->bytes_in_buffer == 0) FillInput(Info);
}

int NextByte(j_decompress_ptr Info) {
  NeedInput(Info);
  --Info->src->bytes_in_buffer;
  return *Info->src->next_input_byte++;
}

// Copies Count bytes of the marker into Into, or passes over them when Into is null.
void TakeBytes(j_decompress_ptr Info, char* Into, size_t Count) {
  while (Count > 0) {
    NeedInput(Info);
    jpeg_source_mgr& Source = *Info->src;
    const size_t Now = std::min(Count, Source.bytes_in_buffer);
    if (Into) {
      std::memcpy(Into, Source.next_input_byte, Now);
      Into += Now;
    }
    Source.next_input_byte += Now;
    Source.bytes_in_buffer -= Now;
    Count -= Now;
  }
}

// Keeps each piece of the ICC profile as it comes, never more than the largest profile looked at
// in all: a file may hold any number of APP2 markers.
boolean ReadIccMarker(j_decompress_ptr Info) {
  TState& State = StateOf(reinterpret_cast<j_common_ptr>(Info));
  const int High = NextByte(Info);
  const int Length = (High << 8 | NextByte(Info)) - 2;
  if (Length <= 0) return TRUE;
  auto Left = static_cast<size_t>(Length);
  std::array<char, IccHeaderBytes> Header{};
  if (Left < IccHeaderBytes) {
    TakeBytes(Info, nullptr, Left);
    return TRUE;
  }
  TakeBytes(Info, Header.data(), Header.size());
  Left -= Header.size();
  const int Sequence = static_cast<uint8_t>(Header[IccTagBytes]);
  const int Count = static_cast<uint8_t>(Header[IccTagBytes + 1]);
  if (std::memcmp(Header.data(), IccTag, IccTagBytes) != 0) {
    TakeBytes(Info, nullptr, Left);
    return TRUE;
  }
  if (Count == 0 || Sequence == 0 || Sequence > Count ||
      (State.IccCount && State.IccCount != Count) || !State.IccChunks[Sequence].empty() ||
      State.IccBytes + Left > MaxColourProfileBytes) {
    State.IccBroken = true;
  }
  if (State.IccBroken || Left == 0) {
    TakeBytes(Info, nullptr, Left);
    return TRUE;
  }
  State.IccCount = Count;
  State.IccBytes += Left;
  // A failed allocation cannot be thrown through libjpeg: the profile is given up instead.
  char* Into = nullptr;
  try {
    State.IccChunks[Sequence].resize(Left);
    Into = State.IccChunks[Sequence].data();
  } catch (const std::bad_alloc&) {
    State.IccBroken = true;
  }
  TakeBytes(Info, Into, Left);
  return TRUE;
}

// The profile put together from its pieces in order; empty when any is missing or broken.
std::string IccProfileOf(TState& State) {
  std::string Profile;
  if (State.IccBroken || State.IccCount == 0) return Profile;
  for (int I = 1; I <= State.IccCount; ++I) {
    if (State.IccChunks[I].empty()) return {};
  }
  Profile.reserve(State.IccBytes);
  for (int I = 1; I <= State.IccCount; ++I) {
    Profile.append(State.IccChunks[I]);
    std::string().swap(State.IccChunks[I]);
  }
  return Profile;
}

// Each step below sets its own return point and keeps no C++ object alive across libjpeg calls.
bool Create(TState& State) {
  State.Info.err = jpeg_std_error(&State.Error);
  State.Error.error_exit = JumpOut;
  State.Error.output_message = Silent;
  State.Error.emit_message = Warn;
  State.Info.client_data = &State;
  if (setjmp(State.Jump) != 0) return false;
  jpeg_create_decompress(&State.Info);
  State.Created = true;
  State.Info.client_data = &State;
  State.Source.init_source = InitSource;
  State.Source.fill_input_buffer = FillInput;
  State.Source.skip_input_data = SkipInput;
  State.Source.resync_to_restart = jpeg_resync_to_restart;
  State.Source.term_source = TermSource;
  State.Info.src = &State.Source;
  State.Progress.progress_monitor = Monitor;
  State.Info.progress = &State.Progress;
  return true;
}

bool ReadHeader(TState& State) {
  if (setjmp(State.Jump) != 0) return false;
  jpeg_save_markers(&State.Info, ExifMarker, 0xFFFF);
  jpeg_set_marker_processor(&State.Info, IccMarker, ReadIccMarker);
  jpeg_read_header(&State.Info, TRUE);
  return true;
}

// CMYK comes out as stored, four bytes a pixel like the paint order, to be converted in place.
bool StartDecode(TState& State, bool Cmyk) {
  if (setjmp(State.Jump) != 0) return false;
  State.Info.out_color_space = Cmyk ? JCS_CMYK : PaintOrder;
  jpeg_start_decompress(&State.Info);
  return true;
}

// Count rows into Rows[0..Count), each RowStride bytes after the one before.
bool ReadRows(TState& State, uint8_t* Rows, int64_t RowStride, JDIMENSION Count) {
  if (setjmp(State.Jump) != 0) return false;
  std::array<JSAMPROW, RowsAtOnce> Pointers{};
  for (JDIMENSION I = 0; I < Count; ++I) Pointers[I] = Rows + I * RowStride;
  JDIMENSION Done = 0;
  while (Done < Count) {
    Done += jpeg_read_scanlines(&State.Info, Pointers.data() + Done, Count - Done);
  }
  return true;
}

// The EXIF orientation, 1 to 8 (1 for none or a value out of range); 0 for a block libexif reads
// as empty, which may be one it could not read: Qt's reader may still find a turn in it.
int ExifOrientation(const jpeg_saved_marker_ptr Marker) {
  ExifData* Data = exif_data_new();
  if (!Data) return 0;
  // Read as written: no entries made up for the ones a camera left out.
  exif_data_unset_option(Data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(Data, Marker->data, Marker->data_length);
  ExifContent* Main = Data->ifd[EXIF_IFD_0];
  const ExifEntry* Entry = exif_content_get_entry(Main, EXIF_TAG_ORIENTATION);
  int Orientation = Main->count > 0 ? 1 : 0;
  if (Orientation && Entry && Entry->format == EXIF_FORMAT_SHORT && Entry->components == 1 &&
      Entry->data && Entry->size >= 2) {
    const int Value = exif_get_short(Entry->data, exif_data_get_byte_order(Data));
    if (Value >= 1 && Value <= 8) Orientation = Value;
  }
  exif_data_unref(Data);
  return Orientation;
}

int OrientationOf(const jpeg_decompress_struct& Info) {
  for (jpeg_saved_marker_ptr Marker = Info.marker_list; Marker; Marker = Marker->next) {
    if (Marker->marker == ExifMarker && Marker->data_length >= 6 &&
        std::memcmp(Marker->data, "Exif\0\0", 6) == 0) {
      return ExifOrientation(Marker);
    }
  }
  return 1;
}

TPixelColours ColoursOf(J_COLOR_SPACE Space) {
  if (Space == JCS_GRAYSCALE) return TPixelColours::Grey;
  if (Space == JCS_CMYK || Space == JCS_YCCK) return TPixelColours::Cmyk;
  return TPixelColours::Rgb;
}

int64_t CeilDiv(int64_t A, int64_t B) { return (A + B - 1) / B; }

int ScanLimitFor(const jpeg_decompress_struct& Info) {
  const int64_t Blocks = std::max<int64_t>(
      1, CeilDiv(Info.image_width, 8) * CeilDiv(Info.image_height, 8) * Info.num_components);
  return static_cast<int>(std::clamp<int64_t>(MaxBlockPasses / Blocks, MinScans, MaxScans));
}

// A picture in several scans is gathered whole as DCT coefficients, two bytes a sample, before
// its first row comes out.
int64_t CoefficientBytes(const jpeg_decompress_struct& Info) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&Info))) return 0;
  int MaxH = 1;
  int MaxV = 1;
  for (int C = 0; C < Info.num_components; ++C) {
    MaxH = std::max(MaxH, Info.comp_info[C].h_samp_factor);
    MaxV = std::max(MaxV, Info.comp_info[C].v_samp_factor);
  }
  int64_t Bytes = 0;
  for (int C = 0; C < Info.num_components; ++C) {
    const jpeg_component_info& Component = Info.comp_info[C];
    const int64_t Columns = CeilDiv(int64_t{Info.image_width} * Component.h_samp_factor, MaxH);
    const int64_t Rows = CeilDiv(int64_t{Info.image_height} * Component.v_samp_factor, MaxV);
    // Whole iMCU rows and columns are allocated.
    const int64_t H = Component.h_samp_factor;
    const int64_t V = Component.v_samp_factor;
    Bytes +=
        CeilDiv(Columns, 8 * H) * H * CeilDiv(Rows, 8 * V) * V * DCTSIZE2 * int64_t{sizeof(JCOEF)};
  }
  return Bytes;
}

}  // namespace

TJpegDecoder::TJpegDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  FState->Bytes = &Bytes;
  if (!Create(*FState) || !ReadHeader(*FState)) Fail();
  const jpeg_decompress_struct& Info = FState->Info;
  const J_COLOR_SPACE Space = Info.jpeg_color_space;
  const int Orientation = OrientationOf(Info);
  // Other colour spaces, and EXIF blocks libexif cannot read, are left to Qt's reader, which
  // converts and turns them.
  FOurs = (Space == JCS_GRAYSCALE || Space == JCS_YCbCr || Space == JCS_RGB || Space == JCS_CMYK ||
           Space == JCS_YCCK) &&
          Orientation != 0;
  FHeader.Stored = {static_cast<int32_t>(Info.image_width),
                    static_cast<int32_t>(Info.image_height)};
  FHeader.Orientation = std::max(Orientation, 1);
  FHeader.WorkBytes = CoefficientBytes(Info);
  const TPixelColours Colours = ColoursOf(Space);
  const std::string Profile = ProfileFor(IccProfileOf(*FState), Colours);
  // A CMYK picture's rows come out in sRGB, its profile already applied.
  FCmyk = Colours == TPixelColours::Cmyk;
  if (FCmyk) {
    FCmykProfile = Profile;
  } else {
    FHeader.IccProfile = Profile;
  }
  FState->ScanLimit = ScanLimitFor(Info);
  if (FHeader.Orientation != 1) {
    FHeader.WorkBytes += int64_t{Info.image_width} * RowsAtOnce * 4;
  }
}

TJpegDecoder::~TJpegDecoder() = default;

int32_t TJpegDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  State.Cancel = &Cancel;
  if (!FStarted) {
    if (FCmyk) {
      FCmykToSrgb = std::make_unique<TCmykToSrgb>(FCmykProfile, State.Info.saw_Adobe_marker);
    }
    if (!StartDecode(State, FCmyk)) Fail();
    FStarted = true;
    if (FHeader.Orientation != 1) {
      FBatch.resize(static_cast<size_t>(State.Info.output_width) * RowsAtOnce * 4);
    }
  }
  jpeg_decompress_struct& Info = State.Info;
  const auto Last = static_cast<JDIMENSION>(
      std::clamp<int32_t>(Row, 0, static_cast<int32_t>(Info.output_height)));
  while (Info.output_scanline < Last) {
    if (Cancel.Raised()) throw TCancelled();
    const JDIMENSION First = Info.output_scanline;
    const JDIMENSION Count = std::min(RowsAtOnce, Last - First);
    const auto Width = static_cast<int32_t>(Info.output_width);
    if (FHeader.Orientation == 1) {
      uint8_t* Rows = Target.Row(static_cast<int32_t>(First));
      if (!ReadRows(State, Rows, Target.Stride(), Count)) Fail();
      if (FCmykToSrgb) {
        FCmykToSrgb->Convert(Rows, Width, static_cast<int32_t>(Count), Target.Stride());
      }
      continue;
    }
    const int64_t Stride = int64_t{Width} * 4;
    if (!ReadRows(State, FBatch.data(), Stride, Count)) Fail();
    if (FCmykToSrgb) {
      FCmykToSrgb->Convert(FBatch.data(), Width, static_cast<int32_t>(Count), Stride);
    }
    TOrientedRows(Target, FHeader.Stored, FHeader.Orientation)
        .Put(static_cast<int32_t>(First), static_cast<int32_t>(Count), FBatch.data(), Stride);
  }
  return static_cast<int32_t>(Info.output_scanline);
}

void TJpegDecoder::Fail() {
  TState& State = *FState;
  if (State.Stop == TStop::Cancelled) throw TCancelled();
  if (State.Stop == TStop::TooManyScans) throw Exception("damaged JPEG data: too many scans");
  if (State.Stop == TStop::ReadFailed) throw Exception("cannot read the JPEG file");
  std::array<char, JMSG_LENGTH_MAX> Message{};
  State.Error.format_message(reinterpret_cast<j_common_ptr>(&State.Info), Message.data());
  throw Exception(std::string("damaged JPEG data: ") + Message.data());
}

}  // namespace orvi
