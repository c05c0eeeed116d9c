#include "platform/win32/WicFrames.h"

#include <propidl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "pictures/PictureDecoder.h"
#include "platform/win32/ComPtr.h"

namespace orvi {
namespace {

// One metadata value, looked up by its query and let go of on every path out; empty when the
// reader has none by that name.
class TProperty {
 public:
  TProperty(IWICMetadataQueryReader* Reader, const wchar_t* Query) {
    PropVariantInit(&FValue);
    if (Reader && FAILED(Reader->GetMetadataByName(Query, &FValue))) PropVariantClear(&FValue);
  }
  ~TProperty() { PropVariantClear(&FValue); }
  TProperty(const TProperty&) = delete;
  TProperty& operator=(const TProperty&) = delete;

  // GIF's metadata gives its numbers as unsigned integers of one or two bytes.
  std::optional<uint32_t> Number() const {
    switch (FValue.vt) {
      case VT_UI1:
        return FValue.bVal;
      case VT_UI2:
        return FValue.uiVal;
      case VT_UI4:
        return FValue.ulVal;
      default:
        return std::nullopt;
    }
  }
  // A block of bytes, no more than Most of it.
  std::string Bytes(size_t Most) const {
    if (FValue.vt != (VT_VECTOR | VT_UI1) || !FValue.caub.pElems) return {};
    return std::string(reinterpret_cast<const char*>(FValue.caub.pElems),
                       std::min<size_t>(FValue.caub.cElems, Most));
  }

 private:
  PROPVARIANT FValue;
};

int32_t NumberOr(IWICMetadataQueryReader* Reader, const wchar_t* Query, int32_t Default) {
  return static_cast<int32_t>(TProperty(Reader, Query).Number().value_or(Default));
}

TComPtr<IWICMetadataQueryReader> ReaderOf(IWICBitmapFrameDecode* Frame) {
  TComPtr<IWICMetadataQueryReader> Reader;
  if (FAILED(Frame->GetMetadataQueryReader(Reader.Out()))) Reader.Reset();
  return Reader;
}

TComPtr<IWICMetadataQueryReader> ReaderOf(IWICBitmapDecoder* Decoder) {
  TComPtr<IWICMetadataQueryReader> Reader;
  if (FAILED(Decoder->GetMetadataQueryReader(Reader.Out()))) Reader.Reset();
  return Reader;
}

TDisposal DisposalOf(int32_t Method) {
  switch (Method) {
    case 2:
      return TDisposal::Background;
    case 3:
      return TDisposal::Previous;
    default:
      // 0 (none given) and 1 leave the frame; the values GIF leaves undefined do the same.
      return TDisposal::Keep;
  }
}

// Other applications' extensions (XMP, say) may come before the loop's; no more than a few are
// looked through.
constexpr int MaxApplicationBlocks = 8;

}  // namespace

TGifFrame ReadGifFrame(IWICBitmapFrameDecode* Frame) {
  const TComPtr<IWICMetadataQueryReader> Reader = ReaderOf(Frame);
  TGifFrame Result;
  Result.Left = NumberOr(Reader.Get(), L"/imgdesc/Left", 0);
  Result.Top = NumberOr(Reader.Get(), L"/imgdesc/Top", 0);
  Result.Disposal = DisposalOf(NumberOr(Reader.Get(), L"/grctlext/Disposal", 0));
  // Hundredths of a second.
  Result.Delay = NumberOr(Reader.Get(), L"/grctlext/Delay", 0) * 10;
  return Result;
}

TSize ReadGifScreen(IWICBitmapDecoder* Decoder) {
  const TComPtr<IWICMetadataQueryReader> Reader = ReaderOf(Decoder);
  return {NumberOr(Reader.Get(), L"/logscrdesc/Width", 0),
          NumberOr(Reader.Get(), L"/logscrdesc/Height", 0)};
}

int32_t ReadGifRepeats(IWICBitmapDecoder* Decoder) {
  const TComPtr<IWICMetadataQueryReader> Reader = ReaderOf(Decoder);
  static const std::string Netscape = "NETSCAPE2.0";
  for (int I = 0; I < MaxApplicationBlocks; ++I) {
    const std::wstring Block = L"/[" + std::to_wstring(I) + L"]appext/";
    const std::string Application =
        TProperty(Reader.Get(), (Block + L"Application").c_str()).Bytes(Netscape.size());
    if (Application.empty()) break;
    if (Application != Netscape) continue;
    // The data sub-blocks with their lengths: 3, the loop sub-block's 1, the count
    // little-endian.
    const std::string Data = TProperty(Reader.Get(), (Block + L"Data").c_str()).Bytes(4);
    if (Data.size() < 4 || static_cast<uint8_t>(Data[0]) < 3 || Data[1] != 1) return 0;
    const int32_t Count = static_cast<uint8_t>(Data[2]) | static_cast<uint8_t>(Data[3]) << 8;
    return Count == 0 ? PlaysForever : Count;
  }
  return 0;
}

}  // namespace orvi
