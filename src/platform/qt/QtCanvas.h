#pragma once

#include <QColor>
#include <QFont>

#include "viewer/Platform.h"

class QPainter;
class QRect;
class QString;

namespace orvi {

QColor ToQColor(TColor Color);

// How much larger than the desktop's DPI makes it a user's QT_SCALE_FACTOR asks text to be: the
// number it holds, or 1 when it is unset, not a number or not above zero; at most 16, beyond
// which no line of the overlay fits on a screen.
double TextScaleFactor(const char* Setting);
// Font made Scale times as large, in the unit its size was given in.
QFont ScaledFont(const QFont& Font, double Scale);

// The window's canvas: keeps the brush colour between paints and draws with the painter of
// the paint under way.
class QtCanvas : public ICanvas {
 public:
  void BeginPaint(QPainter* Painter, int32_t Width, int32_t Height);
  void EndPaint();

  TColor BrushColor() const override { return FBrushColor; }
  void SetBrushColor(TColor Color) override { FBrushColor = Color; }
  TColor BrushColorAsRGB() const override;
  void Clear() override;
  void CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) override;
  void SetFontColor(TColor Color) override { FFontColor = Color; }
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) override;

 protected:
  // Where TextRect hands its text to the painter: word-wrapped from the top left of Room.
  virtual void DrawWrapped(const QRect& Room, const QString& Text);

 private:
  QPainter* FPainter = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TColor FBrushColor = clWhite;
  TColor FFontColor = clBlack;
  // The narrowest character of the font last measured: measured once, not on every paint.
  QFont FMeasuredFont;
  double FNarrowest = 0;
};

}  // namespace orvi
