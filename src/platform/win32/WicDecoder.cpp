#include "platform/win32/WicDecoder.h"

#include <propidl.h>

#include <algorithm>
#include <limits>

#include "pictures/Budget.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/JpegExif.h"
#include "pictures/OrientedRows.h"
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

bool HasTransparency(const TBgraImage& Image) {
  for (size_t I = 3; I < Image.Bits.size(); I += 4) {
    if (Image.Bits[I] != 0xFF) return true;
  }
  return false;
}

}  // namespace

void CheckMemory(const TPictureHeader& Header, int64_t MaxBytes) {
  const TSize Shown = Header.Shown();
  CheckPictureMemory(Shown.Width, Shown.Height, Header.WorkBytes, MaxBytes);
}

TWicDecoder::TWicDecoder(const std::string& FileName) : FFileName(FileName) {
  const GUID& Container = ContainerFor(FileName);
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
  UINT Width = 0, Height = 0;
  Check(FFrame->GetSize(&Width, &Height), FileName);
  constexpr UINT Largest = std::numeric_limits<int32_t>::max();
  if (Width == 0 || Height == 0) Damaged(FileName);
  if (Width > Largest || Height > Largest) throw Exception("picture too large");
  FHeader.Stored = {static_cast<int32_t>(Width), static_cast<int32_t>(Height)};
  FHeader.Orientation = ReadOrientation(Container);
  if (FHeader.Orientation != 1) {
    FHeader.WorkBytes =
        int64_t{BandRows(int64_t{FHeader.Stored.Width} * 4)} * FHeader.Stored.Width * 4;
  }
}

// A missing, unreadable or out-of-range orientation counts as upright. A JPEG decoder that gives
// no metadata (wine's gives none) has its EXIF block read here instead.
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
  if (!Found && Container == GUID_ContainerFormatJpeg) {
    return JpegExifOrientation(ReadJpegHead(FFileName));
  }
  return Orientation;
}

TBgraImage TWicDecoder::Decode(int64_t MaxBytes, const TCancelFlag& Cancel) {
  CheckMemory(FHeader, std::min(MaxBytes, MaxImageBytes));
  TComPtr<IWICFormatConverter> Converter;
  Check(FFactory->CreateFormatConverter(Converter.Out()), FFileName);
  Check(Converter->Initialize(FFrame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0, WICBitmapPaletteTypeCustom),
        FFileName);
  TBgraImage Image = AllocateImage(FHeader.Shown(), false);
  const TSize Stored = FHeader.Stored;
  const int64_t Stride = int64_t{Stored.Width} * 4;
  const int32_t Band = BandRows(Stride);
  std::vector<uint8_t> Rows;
  if (FHeader.Orientation != 1) Rows.resize(static_cast<size_t>(Band * Stride));
  TOrientedRows Target(Image, Stored, FHeader.Orientation);
  for (int32_t Y = 0; Y < Stored.Height; Y += Band) {
    if (Cancel.load(std::memory_order_relaxed)) throw TDecodeCancelled();
    const int32_t Count = std::min(Band, Stored.Height - Y);
    const WICRect Rect{0, Y, Stored.Width, Count};
    uint8_t* Into = Rows.empty() ? Image.Bits.data() + Y * Stride : Rows.data();
    Check(Converter->CopyPixels(&Rect, static_cast<UINT>(Stride), static_cast<UINT>(Count * Stride),
                                Into),
          FFileName);
    if (!Rows.empty()) Target.Put(Y, Count, Rows.data());
  }
  Image.Alpha = HasTransparency(Image);
  return Image;
}

}  // namespace orvi
