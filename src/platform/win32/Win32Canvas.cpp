#include "platform/win32/Win32Canvas.h"

#include <algorithm>

#include "platform/win32/WideText.h"

namespace orvi {
namespace {

constexpr uint32_t SystemColorBit = 0x80000000u;
constexpr UINT DesignDpi = 96;

// Line breaks alone draw nothing; the first paint's overlay is a bare line break.
bool IsBareLineBreaks(const std::string& Text) {
  return Text.find_first_not_of("\r\n") == std::string::npos;
}

// The overlay may hold names of any length: only what can show is handed to DrawTextW, which
// lays out the whole text it is given ten times a paint. Lines are taken no taller than the
// font's and characters no narrower than a third of its average, so nothing that would show is
// cut; the cut is made before a character.
std::wstring VisibleText(const std::string& Text, const TEXTMETRICW& Metrics, int64_t Width,
                         int64_t Height) {
  const int64_t Lines = Height / std::max<LONG>(1, Metrics.tmHeight) + 2;
  const int64_t PerLine = Width / std::max<LONG>(1, Metrics.tmAveCharWidth / 3) + 4;
  const auto Units = static_cast<size_t>(std::min<int64_t>(Lines * PerLine, INT32_MAX / 4));
  std::wstring Wide =
      Utf8ToWide(Units * 4 < Text.size() ? std::string_view(Text).substr(0, Units * 4)
                                         : std::string_view(Text));
  if (Wide.size() > Units) {
    size_t Kept = Units;
    if (Kept > 0 && Wide[Kept - 1] >= 0xD800 && Wide[Kept - 1] <= 0xDBFF) --Kept;
    Wide.resize(Kept);
  }
  return Wide;
}

}  // namespace

COLORREF ToColorRef(TColor Color) {
  const auto Value = static_cast<uint32_t>(Color);
  if (Value & SystemColorBit) return GetSysColor(static_cast<int>(Value & 0xFF));
  return Value & 0xFFFFFF;
}

TWin32Canvas::~TWin32Canvas() {
  Release();
  if (FFont) DeleteObject(FFont);
}

void TWin32Canvas::Release() {
  if (FDc) {
    SelectObject(FDc, FOldBitmap);
    DeleteDC(FDc);
  }
  if (FBitmap) DeleteObject(FBitmap);
  FDc = nullptr;
  FBitmap = nullptr;
  FBits = nullptr;
  FWidth = FHeight = 0;
}

void TWin32Canvas::Prepare(int32_t Width, int32_t Height, UINT Dpi) {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  if (FDc && Width == FWidth && Height == FHeight && Dpi == FFontDpi) return;
  if (Width != FWidth || Height != FHeight || !FDc) {
    Release();
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    FBitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    FDc = CreateCompatibleDC(nullptr);
    if (!FBitmap || !FDc) {
      Release();
      throw Exception("Cannot make the window's back buffer");
    }
    FOldBitmap = SelectObject(FDc, FBitmap);
    FBits = static_cast<uint8_t*>(Bits);
    FWidth = Width;
    FHeight = Height;
  }
  if (!FFont || Dpi != FFontDpi) {
    // The default GUI font is made for 96 DPI; on a screen of another DPI it is scaled to match.
    LOGFONTW Font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(Font), &Font);
    Font.lfHeight = MulDiv(Font.lfHeight, static_cast<int>(Dpi), DesignDpi);
    if (FFont) DeleteObject(FFont);
    FFont = CreateFontIndirectW(&Font);
    FFontDpi = Dpi;
  }
  SelectObject(FDc, FFont ? static_cast<HGDIOBJ>(FFont) : GetStockObject(DEFAULT_GUI_FONT));
}

TColor TWin32Canvas::BrushColorAsRGB() const {
  return static_cast<TColor>(ToColorRef(FBrushColor));
}

void TWin32Canvas::Clear() {
  const RECT Whole{0, 0, FWidth, FHeight};
  const HBRUSH Brush = CreateSolidBrush(ToColorRef(FBrushColor));
  FillRect(FDc, &Whole, Brush);
  DeleteObject(Brush);
}

void TWin32Canvas::CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) {
  const int64_t DestWidth = int64_t{Dest.Right} - Dest.Left;
  const int64_t DestHeight = int64_t{Dest.Bottom} - Dest.Top;
  const int64_t Width = int64_t{SourceRect.Right} - SourceRect.Left;
  const int64_t Height = int64_t{SourceRect.Bottom} - SourceRect.Top;
  if (DestWidth <= 0 || DestHeight <= 0 || Width <= 0 || Height <= 0 || !Source.Bits) return;
  if (SourceRect.Left < 0 || SourceRect.Top < 0 || SourceRect.Right > Source.Width ||
      SourceRect.Bottom > Source.Height) {
    return;
  }
  if (Source.Alpha && DestWidth == Width && DestHeight == Height) {
    return Blend(Dest, Source, {SourceRect.Left, SourceRect.Top});
  }
  // Only the rows copied are described to GDI, top-down, so no bottom-up origin comes into it.
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = static_cast<LONG>(Source.Stride / 4);
  Info.bmiHeader.biHeight = -static_cast<LONG>(Height);
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  const uint8_t* Rows = Source.Bits + SourceRect.Top * Source.Stride;
  SetStretchBltMode(FDc, HALFTONE);
  SetBrushOrgEx(FDc, 0, 0, nullptr);
  StretchDIBits(FDc, Dest.Left, Dest.Top, static_cast<int>(DestWidth), static_cast<int>(DestHeight),
                SourceRect.Left, 0, static_cast<int>(Width), static_cast<int>(Height), Rows, &Info,
                DIB_RGB_COLORS, SRCCOPY);
}

// A picture with alpha lies over the background: each premultiplied pixel is laid over the
// back buffer's, only where the back buffer is.
void TWin32Canvas::Blend(const TRect& Dest, const TPixelView& Source, TPoint From) {
  GdiFlush();
  const int32_t Left = std::max(Dest.Left, 0);
  const int32_t Top = std::max(Dest.Top, 0);
  const int32_t Right = std::min(Dest.Right, FWidth);
  const int32_t Bottom = std::min(Dest.Bottom, FHeight);
  for (int32_t Y = Top; Y < Bottom; ++Y) {
    const uint8_t* In = Source.Bits + (int64_t{From.Y} + Y - Dest.Top) * Source.Stride +
                        (int64_t{From.X} + Left - Dest.Left) * 4;
    uint8_t* Out = FBits + (int64_t{Y} * FWidth + Left) * 4;
    for (int32_t X = Left; X < Right; ++X, In += 4, Out += 4) {
      const uint32_t Keep = 255u - In[3];
      for (int C = 0; C < 3; ++C)
        Out[C] = static_cast<uint8_t>(In[C] + (Out[C] * Keep + 127) / 255);
    }
  }
}

void TWin32Canvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  if (IsBareLineBreaks(Text)) return;
  const int64_t Width = int64_t{Rect.Right} - X;
  const int64_t Height = int64_t{Rect.Bottom} - Y;
  if (Width <= 0 || Height <= 0) return;
  TEXTMETRICW Metrics{};
  GetTextMetricsW(FDc, &Metrics);
  const std::wstring Lines = VisibleText(Text, Metrics, Width, Height);
  RECT Room{X, Y, Rect.Right, Rect.Bottom};
  SetBkMode(FDc, TRANSPARENT);
  SetTextColor(FDc, ToColorRef(FFontColor));
  DrawTextW(FDc, Lines.c_str(), static_cast<int>(Lines.size()), &Room,
            DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
}

}  // namespace orvi
