#pragma once

#include <memory>
#include <string>

#include "viewer/Types.h"

namespace orvi {

// A decoded picture. Empty (0 x 0) until a load succeeds.
class IPicture {
 public:
  virtual ~IPicture() = default;
  // Throws Exception when the file cannot be read or decoded; the picture then stays empty.
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Turns the decoded picture into the form that paints fastest; later calls do nothing.
  virtual void PrepareBitmap() = 0;
};

class ICanvas {
 public:
  virtual ~ICanvas() = default;
  virtual TColor BrushColor() const = 0;
  virtual void SetBrushColor(TColor Color) = 0;
  // The brush colour as plain 24-bit RGB.
  virtual TColor BrushColorAsRGB() const = 0;
  virtual void Clear() = 0;
  // Plain copy of the source pixels, stretched when the rectangles differ; nothing for empty ones.
  virtual void CopyRect(const TRect& Dest, IPicture& Source, const TRect& SourceRect) = 0;
  virtual void SetFontColor(TColor Color) = 0;
  // Left and top aligned, word-wrapped, lines separated by CR LF, no opaque background.
  virtual void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) = 0;
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

enum class TCursor {
  crDefault,
  crSizeN,
  crSizeS,
  crSizeE,
  crSizeW,
  crSizeNE,
  crSizeNW,
  crSizeSE,
  crSizeSW,
};

// What the viewer needs of its window and of the desktop around it.
class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual int32_t Left() const = 0;
  virtual int32_t Top() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetLeft(int32_t Value) = 0;
  virtual void SetTop(int32_t Value) = 0;
  // A value below 0 is applied as 0; a real window may bound the size further (at least one
  // pixel, at most what its screens can show), and reads back what it applied.
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TWindowState WindowState() const = 0;
  // wsNormal always gives back the bounds from before the last maximize, also when the window
  // system has meanwhile dropped the maximized state.
  virtual void SetWindowState(TWindowState State) = 0;
  virtual void Minimize() = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
  virtual void CaptureMouse() = 0;
  // Invalidates and paints before returning; does nothing while the window is not shown.
  virtual void RepaintNow() = 0;
  virtual void Close() = 0;
  // The pointer's screen position at the moment of the call.
  virtual TPoint PointerPos() const = 0;
  virtual TSize PrimaryScreenSize() const = 0;
  virtual std::string ExecutablePath() const = 0;
  virtual ICanvas& Canvas() = 0;
  virtual std::unique_ptr<IPicture> CreatePicture() = 0;
};

}  // namespace orvi
