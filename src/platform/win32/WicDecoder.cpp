#include "platform/win32/WicDecoder.h"

#include <propidl.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "pictures/Budget.h"
#include "pictures/ColourProfile.h"
#include "pictures/FramePlayer.h"
#include "pictures/OrientedRows.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/WicFormats.h"

namespace orvi {
namespace {

// Rows are decoded in bands, so that a cancel is seen soon and a turned picture needs only a
// band's memory beside its own.
constexpr int64_t BandBytes = int64_t{16} << 20;
constexpr int32_t MaxBandRows = 64;

[[noreturn]] void Damaged(const std::string& FileName) {
  throw Exception("cannot decode " + FileName);
}

void Check(HRESULT Result, const std::string& FileName) {
  if (FAILED(Result)) Damaged(FileName);
}

int32_t BandRows(int64_t Stride) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(BandBytes / std::max<int64_t>(Stride, 1), 1, MaxBandRows));
}

// More colour contexts than any file carries are not looked at.
constexpr UINT MaxColourContexts = 16;

bool IsGrey(const WICPixelFormatGUID& Format) {
  for (const GUID* Grey :
       {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat2bppGray, &GUID_WICPixelFormat4bppGray,
        &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat16bppGray,
        &GUID_WICPixelFormat16bppGrayFixedPoint, &GUID_WICPixelFormat16bppGrayHalf,
        &GUID_WICPixelFormat32bppGrayFloat, &GUID_WICPixelFormat32bppGrayFixedPoint}) {
    if (Format == *Grey) return true;
  }
  return false;
}

bool HasTransparency(const TPixelBuffer& Image) {
  for (int32_t Y = 0; Y < Image.Height(); ++Y) {
    const uint8_t* Row = Image.Row(Y);
    for (int64_t I = 3; I < Image.Stride(); I += 4) {
      if (Row[I] != 0xFF) return true;
    }
  }
  return false;
}

// An ICC profile no larger than the largest one looked at; empty for any other.
std::string ProfileOf(IWICColorContext* Context) {
  WICColorContextType Type{};
  UINT Size = 0;
  if (FAILED(Context->GetType(&Type)) || Type != WICColorContextProfile ||
      FAILED(Context->GetProfileBytes(0, nullptr, &Size)) || Size == 0 ||
      Size > MaxColourProfileBytes) {
    return {};
  }
  std::string Profile(Size, '\0');
  if (FAILED(Context->GetProfileBytes(Size, reinterpret_cast<BYTE*>(Profile.data()), &Size))) {
    return {};
  }
  Profile.resize(Size);
  return Profile;
}

}  // namespace

TWicDecoder::TWicDecoder(const std::string& FileName, const GUID& Container)
    : FFileName(FileName), FContainer(Container) {
  OpenFrame();
  UINT Width = 0, Height = 0;
  Check(FFrame->GetSize(&Width, &Height), FileName);
  constexpr UINT Largest = std::numeric_limits<int32_t>::max();
  if (Width == 0 || Height == 0) Damaged(FileName);
  if (Width > Largest || Height > Largest) throw Exception("picture too large");
  FHeader.Stored = {static_cast<int32_t>(Width), static_cast<int32_t>(Height)};
  FHeader.Orientation = ReadOrientation(Container);
  // Opaque pictures are told once their pixels are in.
  FHeader.Format = TPixelFormat::Argb32Premultiplied;
  FHeader.IccProfile = ReadProfile();
  if (FHeader.Orientation != 1) {
    FHeader.WorkBytes =
        int64_t{BandRows(int64_t{FHeader.Stored.Width} * 4)} * FHeader.Stored.Width * 4;
  }
  if (Container == GUID_ContainerFormatGif) ReadAnimation();
}

// WIC's objects belong to the thread that made them: a decode that runs on another thread than
// the one that read the header opens the file again there.
void TWicDecoder::OpenFrame() {
  const std::string& FileName = FFileName;
  const GUID& Container = FContainer;
  FThread = std::this_thread::get_id();
  FFrame.Reset();
  FDecoder.Reset();
  FFactory.Reset();
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, FFactory.OutVoid()))) {
    throw Exception("cannot start the picture decoders");
  }
  TComPtr<IWICStream> Stream;
  Check(FFactory->CreateStream(Stream.Out()), FileName);
  if (FAILED(Stream->InitializeFromFilename(FileApiName(FileName).c_str(), GENERIC_READ))) {
    throw Exception("cannot open " + FileName);
  }
  // The decoder of the ending's container only: WIC's own detection would read a PNG named
  // .jpg as a PNG.
  Check(FFactory->CreateDecoder(Container, nullptr, FDecoder.Out()), FileName);
  Check(FDecoder->Initialize(Stream.Get(), WICDecodeMetadataCacheOnDemand), FileName);
  Check(FDecoder->GetFrame(0, FFrame.Out()), FileName);
}

// A GIF of more than one frame moves. Its frames may be smaller than its logical screen and
// leave parts of it transparent; the screen, the pixels kept under a frame and a band of a
// frame's rows are the decoder's own memory.
void TWicDecoder::ReadAnimation() {
  UINT Frames = 0;
  if (FAILED(FDecoder->GetFrameCount(&Frames)) || Frames <= 1) return;
  const TSize Read = ReadGifScreen(FDecoder.Get());
  const TSize Screen = Read.Width > 0 && Read.Height > 0 ? Read : FHeader.Stored;
  const int64_t Stride = int64_t{Screen.Width} * 4;
  const int64_t Work = TFrameCanvas::WorkBytes(Screen) + BandRows(Stride) * Stride;
  // One too large to play shows its first frame as a still picture, as before.
  if (!TFramePlayer::Plays(Screen, Work)) return;
  FHeader.Stored = Screen;
  FHeader.Animated = true;
  FHeader.Repeats = ReadGifRepeats(FDecoder.Get());
  FHeader.Format = TPixelFormat::Argb32;
  FHeader.WorkBytes = Work;
  FFrames = Frames;
  FScreen = TFrameCanvas(FHeader.Stored);
}

// A missing, unreadable or out-of-range orientation counts as upright.
int TWicDecoder::ReadOrientation(const GUID& Container) const {
  const wchar_t* Query = OrientationQuery(Container);
  TComPtr<IWICMetadataQueryReader> Reader;
  if (!Query || FAILED(FFrame->GetMetadataQueryReader(Reader.Out()))) Reader.Reset();
  PROPVARIANT Value;
  PropVariantInit(&Value);
  const bool Found = Reader && SUCCEEDED(Reader->GetMetadataByName(Query, &Value));
  const int Orientation =
      Found && Value.vt == VT_UI2 && Value.uiVal >= 1 && Value.uiVal <= 8 ? Value.uiVal : 1;
  PropVariantClear(&Value);
  return Orientation;
}

// The frame's first colour context that is an ICC profile for the colours of its pixels.
std::string TWicDecoder::ReadProfile() const {
  UINT Count = 0;
  if (FAILED(FFrame->GetColorContexts(0, nullptr, &Count)) || Count == 0) return {};
  Count = std::min(Count, MaxColourContexts);
  std::vector<TComPtr<IWICColorContext>> Contexts(Count);
  std::vector<IWICColorContext*> Pointers(Count);
  for (UINT I = 0; I < Count; ++I) {
    if (FAILED(FFactory->CreateColorContext(Contexts[I].Out()))) return {};
    Pointers[I] = Contexts[I].Get();
  }
  if (FAILED(FFrame->GetColorContexts(Count, Pointers.data(), &Count))) return {};
  WICPixelFormatGUID Format{};
  const TPixelColours Colours = SUCCEEDED(FFrame->GetPixelFormat(&Format)) && IsGrey(Format)
                                    ? TPixelColours::Grey
                                    : TPixelColours::Rgb;
  for (UINT I = 0; I < Count; ++I) {
    std::string Profile = ProfileFor(ProfileOf(Pointers[I]), Colours);
    if (!Profile.empty()) return Profile;
  }
  return {};
}

int32_t TWicDecoder::DecodeRows(TPixelBuffer& Target, int32_t /*Row*/, const TCancel& Cancel) {
  const TSize Stored = FHeader.Stored;
  if (FDone) return Stored.Height;
  if (FThread != std::this_thread::get_id()) OpenFrame();
  if (FHeader.Animated) {
    FScreen.Restart();
    FNext = 0;
    ShowNextFrame(Target, Cancel);
    FDone = true;
    return Stored.Height;
  }
  TComPtr<IWICFormatConverter> Converter;
  Check(FFactory->CreateFormatConverter(Converter.Out()), FFileName);
  Check(Converter->Initialize(FFrame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0, WICBitmapPaletteTypeCustom),
        FFileName);
  const int64_t Stride = int64_t{Stored.Width} * 4;
  const int32_t Band = BandRows(Stride);
  std::vector<uint8_t> Rows;
  if (FHeader.Orientation != 1) Rows.resize(static_cast<size_t>(Band * Stride));
  TOrientedRows Oriented(Target, Stored, FHeader.Orientation);
  for (int32_t Y = 0; Y < Stored.Height; Y += Band) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t Count = std::min(Band, Stored.Height - Y);
    const WICRect Rect{0, Y, Stored.Width, Count};
    uint8_t* Into = Rows.empty() ? Target.Row(Y) : Rows.data();
    Check(Converter->CopyPixels(&Rect, static_cast<UINT>(Stride), static_cast<UINT>(Count * Stride),
                                Into),
          FFileName);
    if (!Rows.empty()) Oriented.Put(Y, Count, Rows.data(), Stride);
  }
  if (!HasTransparency(Target)) Target.Reinterpret(TPixelFormat::Rgb32);
  FDone = true;
  return Stored.Height;
}

bool TWicDecoder::DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) {
  if (!FHeader.Animated) return false;
  if (Cancel.Raised()) throw TCancelled();
  // The frames after the first are decoded on a thread of the player's own, which has no COM
  // until its first frame; the file is opened again there.
  thread_local const TComScope Com;
  if (FThread != std::this_thread::get_id()) OpenFrame();
  // A frame whose drawing was abandoned left no screen for the next one to go over.
  if (FromStart || !FScreenWhole) {
    FScreen.Restart();
    FNext = 0;
  }
  if (FNext >= FFrames) return false;
  ShowNextFrame(Target, Cancel);
  return true;
}

// The frame FNext drawn over the screen, then the whole screen into Target.
void TWicDecoder::ShowNextFrame(TPixelBuffer& Target, const TCancel& Cancel) {
  FScreenWhole = false;
  DrawFrame(FNext, Cancel);
  ++FNext;
  FScreenWhole = true;
  const int32_t Height = FHeader.Stored.Height;
  const int32_t Band = BandRows(int64_t{FHeader.Stored.Width} * 4);
  for (int32_t Y = 0; Y < Height; Y += Band) {
    if (Cancel.Raised()) throw TCancelled();
    FScreen.CopyRows(Target, Y, std::min(Height, Y + Band));
  }
}

// The part of frame Index that lies on the screen, in bands of rows converted to straight alpha,
// after the frame before it is disposed of.
void TWicDecoder::DrawFrame(UINT Index, const TCancel& Cancel) {
  TComPtr<IWICBitmapFrameDecode> Frame;
  Check(FDecoder->GetFrame(Index, Frame.Out()), FFileName);
  UINT Width = 0, Height = 0;
  Check(Frame->GetSize(&Width, &Height), FFileName);
  const TGifFrame Gif = ReadGifFrame(Frame.Get());
  FDelay = Gif.Delay;
  constexpr UINT Largest = std::numeric_limits<int32_t>::max();
  const TRect Rect = FScreen.Begin(Gif.Left, Gif.Top,
                                   {static_cast<int32_t>(std::min(Width, Largest)),
                                    static_cast<int32_t>(std::min(Height, Largest))},
                                   Gif.Disposal);
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  TComPtr<IWICFormatConverter> Converter;
  Check(FFactory->CreateFormatConverter(Converter.Out()), FFileName);
  Check(Converter->Initialize(Frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0, WICBitmapPaletteTypeCustom),
        FFileName);
  const int32_t Columns = Rect.Right - Rect.Left;
  const int64_t Stride = int64_t{Columns} * 4;
  // No wider than the screen: within the band the header counted.
  const int32_t Band = BandRows(int64_t{FHeader.Stored.Width} * 4);
  FBand.resize(static_cast<size_t>(Band * Stride));
  for (int32_t Y = Rect.Top; Y < Rect.Bottom; Y += Band) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t Count = std::min(Band, Rect.Bottom - Y);
    const WICRect From{Rect.Left - Gif.Left, Y - Gif.Top, Columns, Count};
    Check(Converter->CopyPixels(&From, static_cast<UINT>(Stride), static_cast<UINT>(Count * Stride),
                                FBand.data()),
          FFileName);
    // GIF pixels are opaque or transparent: a transparent one leaves what lies beneath.
    FScreen.Draw(Y, Count, FBand.data(), Stride, TBlend::Over);
  }
}

}  // namespace orvi
