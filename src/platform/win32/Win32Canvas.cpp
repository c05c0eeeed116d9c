#include "platform/win32/Win32Canvas.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/win32/WideText.h"

namespace orvi {
namespace {

constexpr uint32_t SystemColorBit = 0x80000000u;
constexpr UINT DesignDpi = 96;

// UTF-8 spends at most three bytes on a UTF-16 code unit (four on a pair of them), and a
// malformed sequence of at most three bytes becomes one replacement character.
constexpr size_t MaxBytesPerUnit = 3;

// Line breaks alone draw nothing; the first paint's overlay is a bare line break. A long text is
// not looked through: what of it can show is found first.
bool IsBareLineBreaks(const std::string& Text) {
  constexpr size_t Short = 64;
  return Text.size() <= Short && Text.find_first_not_of("\r\n") == std::string::npos;
}

// Text as UTF-16, of it only the first bytes that make at least Units code units: the overlay
// may hold names of any length, and is drawn ten times a paint.
std::wstring LeadingText(std::string_view Text, int64_t Units) {
  if (static_cast<uint64_t>(Units) < Text.size() / MaxBytesPerUnit) {
    size_t End = static_cast<size_t>(Units) * MaxBytesPerUnit + MaxBytesPerUnit;
    for (int Back = 0; Back < 3 && (static_cast<uint8_t>(Text[End]) & 0xC0) == 0x80; ++Back) --End;
    Text = Text.substr(0, End);
  }
  return Utf8ToWide(Text);
}

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }

// Whether a line may end before Text[At], where the Linux build's lines may: after spaces, after
// a slash, after a hyphen not followed by a digit. The backslash separates a Windows path as the
// slash does a Linux one.
bool BreaksBefore(std::wstring_view Text, size_t At) {
  const wchar_t Before = Text[At - 1];
  const wchar_t After = Text[At];
  if (After == L' ') return false;
  if (Before == L' ' || Before == L'/' || Before == L'\\') return true;
  return Before == L'-' && !IsDigit(After);
}

// Where the line that starts Text ends, Fit code units of it fitting in the room: all of it when
// it fits, else at the last place a line may end, the spaces there left hanging past the edge. A
// word longer than the line is cut after the last character that fits, a surrogate pair kept
// whole; every line takes at least one character.
size_t LineEnd(std::wstring_view Text, size_t Fit) {
  size_t End = Fit;
  while (End < Text.size() && Text[End] == L' ') ++End;
  if (End >= Text.size()) return Text.size();
  for (size_t At = End; At > 0; --At) {
    if (BreaksBefore(Text, At)) return At;
  }
  size_t Cut = std::max<size_t>(Fit, 1);
  if (Cut < Text.size() && IS_LOW_SURROGATE(Text[Cut]) && IS_HIGH_SURROGATE(Text[Cut - 1])) {
    Cut = Cut == 1 ? 2 : Cut - 1;
  }
  return Cut;
}

// Lines of text on their way down the canvas.
struct TLines {
  HDC Dc;
  RECT Clip;
  int32_t Left;
  int64_t Top;
  int32_t Height;
  int Width;
  size_t PerLine;
};

// Draws the lines Paragraph is broken into, from Lines.Top down to the bottom of Lines.Clip. Only
// as many code units as a line can hold are measured for it.
void DrawParagraph(std::wstring_view Paragraph, TLines& Lines) {
  do {
    const std::wstring_view Chunk = Paragraph.substr(0, Lines.PerLine);
    INT Fit = 0;
    SIZE Size{};
    GetTextExtentExPointW(Lines.Dc, Chunk.data(), static_cast<int>(Chunk.size()), Lines.Width, &Fit,
                          nullptr, &Size);
    const size_t End = LineEnd(Paragraph, static_cast<size_t>(std::max(Fit, 0)));
    std::wstring_view Line = Paragraph.substr(0, End);
    while (!Line.empty() && Line.back() == L' ') Line.remove_suffix(1);
    ExtTextOutW(Lines.Dc, Lines.Left, static_cast<int>(Lines.Top), ETO_CLIPPED, &Lines.Clip,
                Line.data(), static_cast<UINT>(Line.size()), nullptr);
    Paragraph.remove_prefix(End);
    Lines.Top += Lines.Height;
  } while (!Paragraph.empty() && Lines.Top < Lines.Clip.bottom);
}

// The narrowest printable ASCII character of the device context's font: no line holds more
// characters than the room is wide in its widths.
int32_t NarrowestCharacter(HDC Dc) {
  INT Widths[L'~' - L' ' + 1]{};
  if (!GetCharWidth32W(Dc, L' ', L'~', Widths)) return 1;
  return std::max(1, *std::min_element(std::begin(Widths), std::end(Widths)));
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
  FNarrowest = NarrowestCharacter(FDc);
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
  const RECT Clip{std::max({X, Rect.Left, 0}), std::max({Y, Rect.Top, 0}),
                  std::min(Rect.Right, FWidth), std::min(Rect.Bottom, FHeight)};
  if (Clip.left >= Clip.right || Clip.top >= Clip.bottom) return;
  // Lines are as wide as the rectangle wherever in it they start, so the overlay's shadow, drawn
  // a pixel or two aside, breaks where its text does.
  const auto Width =
      static_cast<int>(std::min<int64_t>(int64_t{Rect.Right} - Rect.Left, INT32_MAX));
  if (Width <= 0) return;
  TEXTMETRICW Metrics{};
  GetTextMetricsW(FDc, &Metrics);
  const int32_t LineHeight = std::max<LONG>(1, Metrics.tmHeight);
  const int64_t Lines = (int64_t{Clip.bottom} - Y + LineHeight - 1) / LineHeight;
  const int64_t PerLine = Width / FNarrowest + 2;
  // A line holds at most PerLine code units, spaces hanging past its end aside, and a line break
  // takes two: what can show lies within the first of these.
  const std::wstring Whole = LeadingText(Text, Lines * (PerLine + 2));
  SetBkMode(FDc, TRANSPARENT);
  SetTextColor(FDc, ToColorRef(FFontColor));
  TLines Out{FDc, Clip, X, Y, LineHeight, Width, static_cast<size_t>(PerLine)};
  std::wstring_view Rest = Whole;
  while (Out.Top < Clip.bottom) {
    const size_t Break = std::min(Rest.find_first_of(L"\r\n"), Rest.size());
    DrawParagraph(Rest.substr(0, Break), Out);
    if (Break == Rest.size()) break;
    Rest.remove_prefix(Rest.compare(Break, 2, L"\r\n") == 0 ? Break + 2 : Break + 1);
  }
}

}  // namespace orvi
