#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer/Platform.h"

namespace orvi {

// The window's canvas: a back buffer (a DIB section of the window's size) that a paint draws
// into whole and the window then copies to the screen in one step, so nothing flickers.
class TWin32Canvas : public ICanvas {
 public:
  TWin32Canvas() = default;
  ~TWin32Canvas() override;
  TWin32Canvas(const TWin32Canvas&) = delete;
  TWin32Canvas& operator=(const TWin32Canvas&) = delete;

  // Makes the back buffer Width x Height (kept while the size stays), with text sized for Dpi.
  // Throws Exception when the system has no memory for it.
  void Prepare(int32_t Width, int32_t Height, UINT Dpi);
  // The back buffer's device context, for the window to copy from.
  HDC Dc() const { return FDc; }
  // The back buffer's pixels (blue, green, red, unused), rows top-down and packed.
  const uint8_t* Bits() const { return FBits; }

  TColor BrushColor() const override { return FBrushColor; }
  void SetBrushColor(TColor Color) override { FBrushColor = Color; }
  TColor BrushColorAsRGB() const override;
  void Clear() override;
  void CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) override;
  void SetFontColor(TColor Color) override { FFontColor = Color; }
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) override;

 private:
  void Blend(const TRect& Dest, const TPixelView& Source, TPoint From);
  void Release();

  HDC FDc = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
  uint8_t* FBits = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  HFONT FFont = nullptr;
  UINT FFontDpi = 0;
  int32_t FNarrowest = 1;
  TColor FBrushColor = clWhite;
  TColor FFontColor = clBlack;
};

// A colour as GDI takes it: a system-colour reference (top bit set) names the system colour of
// its low byte; any other is 0x00BBGGRR already.
COLORREF ToColorRef(TColor Color);

}  // namespace orvi
