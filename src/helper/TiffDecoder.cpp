#include "helper/TiffDecoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "pictures/Budget.h"
#include "pictures/ColourProfile.h"
#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

// What libtiff may take in one piece while it reads the directory: its tables of strips and
// tiles, the colour profile, a tag or two. A directory asking for more (a table of millions of
// strips, a huge tag nobody looks at) has that tag dropped or is refused.
constexpr tmsize_t HeaderAllocation = tmsize_t{16} << 20;
// libtiff's tables for turning samples into 8-bit RGBA (16-bit to 8-bit, alpha, palette, YCbCr
// and Lab tables), each well under this.
constexpr int64_t TableBytes = int64_t{1} << 20;
// A codec's rows beside the strip it decodes into (a JPEG row of blocks, a predictor's row).
constexpr int64_t CodecBytesPerColumn = 64;
// libtiff refuses a strip's or tile's byte count past this many times its decoded size.
constexpr int64_t RawPerDecoded = 10;
constexpr int64_t RawSlack = 4096;
constexpr int64_t Unbounded = std::numeric_limits<int64_t>::max();

// Saturated: a header may claim sizes whose product does not fit.
int64_t Times(int64_t A, int64_t B) {
  if (A <= 0 || B <= 0) return 0;
  return A > Unbounded / B ? Unbounded : A * B;
}

int64_t Plus(int64_t A, int64_t B) { return A > Unbounded - B ? Unbounded : A + B; }

}  // namespace

struct TTiffDecoder::TState {
  IByteSource* Bytes = nullptr;
  TIFF* Tiff = nullptr;
  TIFFRGBAImage Image{};
  bool ImageBegun = false;
  // The first error libtiff reported since the step began: the cause, not its consequences.
  std::string Error;
  // Why the byte source failed a read or a seek; libtiff only sees a short read.
  std::string SourceError;
  bool Cancelled = false;
  // The most libtiff may take in one piece in the decode; above the header's only for a picture
  // whose strip or tile needs it, once the viewer has accepted the picture's work.
  tmsize_t DecodeAllocation = HeaderAllocation;
  bool Reopen = false;
  // A strip or row of tiles, as libtiff makes it, for a picture that is turned; an upright one
  // is made where it is shown.
  std::vector<uint32_t> Band;

  ~TState() { Close(); }
  void Close() {
    if (ImageBegun) TIFFRGBAImageEnd(&Image);
    ImageBegun = false;
    if (Tiff) TIFFClose(Tiff);
    Tiff = nullptr;
  }
  // Before each call into libtiff, so that a failure is told by what went wrong in it.
  void BeginStep() {
    Error.clear();
    SourceError.clear();
  }
};

namespace {

using TState = TTiffDecoder::TState;

[[noreturn]] void Fail(const TState& State, const char* Otherwise) {
  if (State.Cancelled) throw TCancelled();
  const std::string& Why = !State.SourceError.empty() ? State.SourceError
                           : !State.Error.empty()     ? State.Error
                                                      : std::string(Otherwise);
  throw Exception("cannot read the TIFF picture: " + Why);
}

// Nothing C++ crosses a libtiff frame: a failure of the byte source is kept, and libtiff sees a
// short read (never -1, which some of its callers add to what they have read).
tmsize_t ReadFromSource(thandle_t Handle, void* Into, tmsize_t Count) {
  auto& State = *static_cast<TState*>(Handle);
  if (Count <= 0) return 0;
  size_t Done = 0;
  try {
    while (Done < static_cast<size_t>(Count)) {
      const size_t Got =
          State.Bytes->Read(static_cast<uint8_t*>(Into) + Done, static_cast<size_t>(Count) - Done);
      if (Got == 0) break;
      Done += Got;
    }
  } catch (const TCancelled&) {
    State.Cancelled = true;
  } catch (const std::exception& Failure) {
    if (State.SourceError.empty()) State.SourceError = Failure.what();
  }
  return static_cast<tmsize_t>(Done);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

// libtiff passes a step back as a huge unsigned offset: the sums wrap to the place it means.
toff_t SeekInSource(thandle_t Handle, toff_t Offset, int Whence) {
  auto& State = *static_cast<TState*>(Handle);
  try {
    const uint64_t Size = State.Bytes->Size();
    const uint64_t From = Whence == SEEK_SET   ? 0
                          : Whence == SEEK_CUR ? State.Bytes->Position()
                                               : Size;
    const uint64_t To = From + Offset;
    if (To > Size) return static_cast<toff_t>(-1);
    State.Bytes->Seek(To);
    return To;
  } catch (const TCancelled&) {
    State.Cancelled = true;
  } catch (const std::exception& Failure) {
    if (State.SourceError.empty()) State.SourceError = Failure.what();
  }
  return static_cast<toff_t>(-1);
}

int CloseNothing(thandle_t) { return 0; }

toff_t SizeOfSource(thandle_t Handle) { return static_cast<TState*>(Handle)->Bytes->Size(); }

// The file is read, never mapped.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }

void UnmapNothing(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* User, const char* /*Module*/, const char* Format, va_list Arguments) {
  auto& State = *static_cast<TState*>(User);
  if (State.Error.empty()) {
    char Text[512];
    std::vsnprintf(Text, sizeof Text, Format, Arguments);
    State.Error = Text;
  }
  // Handled: nothing reaches libtiff's handlers that write to stderr.
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Opens the first directory with libtiff's allocations capped at MaxAllocation, and readies the
// conversion of its samples to 8-bit RGBA.
void Open(TState& State, tmsize_t MaxAllocation) {
  State.Close();
  State.BeginStep();
  State.Cancelled = false;
  State.Bytes->Seek(0);
  TIFFOpenOptions* Options = TIFFOpenOptionsAlloc();
  if (!Options) throw std::bad_alloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(Options, MaxAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(Options, KeepError, &State);
  TIFFOpenOptionsSetWarningHandlerExtR(Options, IgnoreWarning, &State);
  // "m": read through the procedures, never mapped.
  State.Tiff = TIFFClientOpenExt("TIFF", "rm", &State, ReadFromSource, WriteNothing, SeekInSource,
                                 CloseNothing, SizeOfSource, MapNothing, UnmapNothing, Options);
  TIFFOpenOptionsFree(Options);
  if (!State.Tiff) Fail(State, "not a TIFF file");
}

void BeginImage(TState& State) {
  State.BeginStep();
  char Message[1024] = "";
  if (!TIFFRGBAImageBegin(&State.Image, State.Tiff, 1, Message)) {
    if (State.Error.empty()) State.Error = Message;
    Fail(State, "samples of a kind libtiff cannot convert");
  }
  State.ImageBegun = true;
  // The rows come as stored, whatever the file's orientation: TOrientedRows turns them, once.
  // libtiff flips rows and columns where the orientation it reads differs from the one asked
  // for, so both are made the same.
  State.Image.orientation = ORIENTATION_TOPLEFT;
  State.Image.req_orientation = ORIENTATION_TOPLEFT;
}

// What libtiff's conversion makes of a picture's alpha. Its RGB conversions (planes apart also
// for grey) premultiply straight alpha and keep premultiplied as it is; 8-bit grey with alpha
// keeps the alpha as the file has it; every other one drops alpha. Told from the samples, not
// from the image's alpha field, which libtiff also sets for CMYK in planes apart.
TPixelFormat FormatOf(TIFF* Tiff, const TIFFRGBAImage& Image) {
  uint16_t ExtraCount = 0;
  const uint16_t* Extra = nullptr;
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extra);
  if (ExtraCount == 0 || !Extra) return TPixelFormat::Rgb32;
  // libtiff takes an unspecified extra sample beside three or more for premultiplied alpha.
  const bool Premultiplied = Extra[0] == EXTRASAMPLE_ASSOCALPHA ||
                             (Extra[0] == EXTRASAMPLE_UNSPECIFIED && Image.samplesperpixel > 3);
  if (!Premultiplied && Extra[0] != EXTRASAMPLE_UNASSALPHA) return TPixelFormat::Rgb32;
  const bool Grey =
      Image.photometric == PHOTOMETRIC_MINISBLACK || Image.photometric == PHOTOMETRIC_MINISWHITE;
  if (Image.photometric == PHOTOMETRIC_RGB || (Grey && !Image.isContig)) {
    return TPixelFormat::Argb32Premultiplied;
  }
  if (Grey && Image.bitspersample == 8 && Image.samplesperpixel == 2) {
    return Premultiplied ? TPixelFormat::Argb32Premultiplied : TPixelFormat::Argb32;
  }
  return TPixelFormat::Rgb32;
}

// libtiff's pixels, red in the low byte, made paint pixels where they lie. A premultiplied
// colour above its alpha, which only a damaged file holds, is held down to it.
void ToPaintPixels(uint32_t* Pixels, size_t Count, TPixelFormat Format) {
  for (size_t I = 0; I < Count; ++I) {
    const uint32_t P = Pixels[I];
    uint32_t Red = TIFFGetR(P);
    uint32_t Green = TIFFGetG(P);
    uint32_t Blue = TIFFGetB(P);
    uint32_t Alpha = 0xFF;
    if (Format != TPixelFormat::Rgb32) Alpha = TIFFGetA(P);
    if (Format == TPixelFormat::Argb32Premultiplied) {
      Red = std::min(Red, Alpha);
      Green = std::min(Green, Alpha);
      Blue = std::min(Blue, Alpha);
    }
    Pixels[I] = PixelOf(Red, Green, Blue, Alpha);
  }
}

// The colours the file's samples hold, which its profile must describe: libtiff's pixels are
// always RGB, grey ones with the same value in each colour.
TPixelColours ColoursOf(TIFF* Tiff) {
  uint16_t Photometric = PHOTOMETRIC_RGB;
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_PHOTOMETRIC, &Photometric);
  if (Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_MINISWHITE) {
    return TPixelColours::Grey;
  }
  return Photometric == PHOTOMETRIC_SEPARATED ? TPixelColours::Cmyk : TPixelColours::Rgb;
}

}  // namespace

TTiffDecoder::TTiffDecoder(IByteSource& Bytes) : FState(std::make_unique<TState>()) {
  FState->Bytes = &Bytes;
  Open(*FState, HeaderAllocation);
  ReadHeader();
}

TTiffDecoder::~TTiffDecoder() = default;

void TTiffDecoder::ReadHeader() {
  TState& State = *FState;
  TIFF* Tiff = State.Tiff;
  uint32_t Width = 0;
  uint32_t Height = 0;
  TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &Width);
  TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &Height);
  const auto Largest = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (Width == 0 || Height == 0 || Width > Largest || Height > Largest) {
    throw Exception("cannot read the TIFF picture: no size it could have");
  }
  FHeader.Stored = {static_cast<int32_t>(Width), static_cast<int32_t>(Height)};

  uint16_t Orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(Tiff, TIFFTAG_ORIENTATION, &Orientation);
  FHeader.Orientation = Orientation >= 1 && Orientation <= 8 ? Orientation : 1;

  uint32_t ProfileBytes = 0;
  const void* Profile = nullptr;
  if (TIFFGetField(Tiff, TIFFTAG_ICCPROFILE, &ProfileBytes, &Profile) && Profile &&
      ProfileBytes > 0 && ProfileBytes <= MaxColourProfileBytes) {
    FHeader.IccProfile =
        ProfileFor(std::string(static_cast<const char*>(Profile), ProfileBytes), ColoursOf(Tiff));
  }

  // Also tells whether libtiff can convert the samples at all, before the viewer sets memory
  // aside for them.
  BeginImage(State);
  FHeader.Format = FormatOf(Tiff, State.Image);

  // Sizes read once libtiff has settled how it decodes (a JPEG's YCbCr comes as RGB).
  int64_t BandRows = 0;
  tmsize_t PieceBytes = 0;
  State.BeginStep();
  if (TIFFIsTiled(Tiff)) {
    uint32_t TileWidth = 0;
    uint32_t TileHeight = 0;
    TIFFGetField(Tiff, TIFFTAG_TILEWIDTH, &TileWidth);
    TIFFGetField(Tiff, TIFFTAG_TILELENGTH, &TileHeight);
    if (TileWidth == 0 || TileHeight == 0) Fail(State, "tiles of no size");
    BandRows = std::min<int64_t>(TileHeight, Height);
    FBandWidth = (int64_t{Width} + TileWidth - 1) / TileWidth * TileWidth;
    PieceBytes = TIFFTileSize(Tiff);
  } else {
    uint32_t RowsPerStrip = 0;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_ROWSPERSTRIP, &RowsPerStrip);
    if (RowsPerStrip == 0) Fail(State, "strips of no rows");
    BandRows = std::min<int64_t>(RowsPerStrip, Height);
    FBandWidth = Width;
    PieceBytes = TIFFStripSize(Tiff);
  }
  // libtiff's size is 0 where it would overflow.
  if (PieceBytes <= 0) Fail(State, "strips or tiles too large");
  // One band as 8-bit RGBA must fit in memory at all: its width times a strip's rows.
  if (BandRows > Unbounded / 4 / FBandWidth) Fail(State, "strips or tiles too large");
  FBandRows = static_cast<int32_t>(BandRows);

  // libtiff's share: one strip or tile decoded, one for each plane kept apart (three, or four
  // with alpha, in one piece), the raw bytes it is decoded from, which are never more than the
  // file or libtiff's bound on them, its tables and the codec's rows.
  const int64_t Planes = State.Image.isContig ? 1 : 4;
  const int64_t Decoded = Times(PieceBytes, Planes);
  const int64_t Raw =
      std::min(static_cast<int64_t>(std::min<uint64_t>(State.Bytes->Size(), Unbounded)),
               Plus(Times(PieceBytes, RawPerDecoded), RawSlack));
  const int64_t Tables = Plus(TableBytes, Times(Width, CodecBytesPerColumn));
  // Ours: an upright picture's band of strips is made where it is shown; any other beside it.
  const int64_t Band = OwnBand() ? Times(Times(FBandWidth, BandRows), 4) : 0;
  FHeader.WorkBytes = Plus(Plus(Plus(Decoded, Raw), Tables), Band);

  // Cap libtiff's pieces at the work the viewer accepts; beyond the header's cap only once it
  // has, so the file is opened anew for the decode.
  if (FHeader.WorkBytes > HeaderAllocation) {
    State.Reopen = true;
    State.DecodeAllocation = static_cast<tmsize_t>(
        std::min<int64_t>(FHeader.WorkBytes, std::numeric_limits<tmsize_t>::max()));
  }
}

// Everything the decode takes beside the shown picture, taken only now that the viewer has
// accepted the picture's work.
void TTiffDecoder::StartDecode() {
  TState& State = *FState;
  if (State.Reopen) {
    State.Reopen = false;
    Open(State, State.DecodeAllocation);
    BeginImage(State);
    if (State.Image.width != static_cast<uint32_t>(FHeader.Stored.Width) ||
        State.Image.height != static_cast<uint32_t>(FHeader.Stored.Height)) {
      Fail(State, "the file changed while it was read");
    }
  }
  if (OwnBand() && State.Band.empty()) {
    State.Band.resize(static_cast<size_t>(FBandWidth) * static_cast<size_t>(FBandRows));
  }
}

bool TTiffDecoder::OwnBand() const {
  return FHeader.Orientation != 1 || FBandWidth != FHeader.Stored.Width;
}

int32_t TTiffDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  TState& State = *FState;
  const int32_t Height = FHeader.Stored.Height;
  const int32_t Last = std::clamp(Row, 0, Height);
  if (FRowsDone >= Last) return FRowsDone;
  if (Target.Size() != FHeader.Shown()) {
    throw Exception("cannot read the TIFF picture: pixel memory of another size");
  }
  if (Cancel.Raised()) throw TCancelled();
  StartDecode();
  const bool InPlace = !OwnBand();
  TOrientedRows Oriented(Target, FHeader.Stored, FHeader.Orientation);
  while (FRowsDone < Last) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t Count = std::min(FBandRows, Height - FRowsDone);
    uint32_t* Rows =
        InPlace ? reinterpret_cast<uint32_t*>(Target.Row(FRowsDone)) : State.Band.data();
    // Bands start at a strip's or a row of tiles' first row, so each is decoded once.
    State.Image.row_offset = FRowsDone;
    State.Image.col_offset = 0;
    // libtiff walks the tiles up to the image's width: whole tiles, which the file stores.
    State.Image.width = static_cast<uint32_t>(FBandWidth);
    State.BeginStep();
    if (!TIFFRGBAImageGet(&State.Image, Rows, static_cast<uint32_t>(FBandWidth),
                          static_cast<uint32_t>(Count))) {
      Fail(State, "damaged picture data");
    }
    if (State.Cancelled) throw TCancelled();
    ToPaintPixels(Rows, static_cast<size_t>(FBandWidth) * static_cast<size_t>(Count),
                  FHeader.Format);
    if (!InPlace) {
      Oriented.Put(FRowsDone, Count, reinterpret_cast<const uint8_t*>(Rows), FBandWidth * 4);
    }
    FRowsDone += Count;
  }
  if (FRowsDone == Height) {
    // Nothing past the first directory is read: libtiff and the band go now.
    State.Close();
    State.Band = {};
  }
  return FRowsDone;
}

}  // namespace orvi
