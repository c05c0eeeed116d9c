#include "platform/qt/QtCanvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace orvi {
namespace {

constexpr uint32_t SystemColorBit = 0x80000000u;

QRect ToQRect(const TRect& R) {
  return QRect(QPoint(R.Left, R.Top), QSize(R.Right - R.Left, R.Bottom - R.Top));
}

// A system-colour reference (top bit set) names a colour of the desktop's palette; the low
// byte chooses the role, loosely following the order of the classic system colours.
QColor SystemColor(uint32_t Reference) {
  const QPalette Palette = QGuiApplication::palette();
  switch (Reference & 0xFF) {
    case 5:  // window background
      return Palette.color(QPalette::Base);
    case 8:  // window text
      return Palette.color(QPalette::Text);
    case 13:  // highlight
      return Palette.color(QPalette::Highlight);
    case 14:  // highlighted text
      return Palette.color(QPalette::HighlightedText);
    case 0:   // scroll bar
    case 15:  // button face
      return Palette.color(QPalette::Button);
    case 18:  // button text
      return Palette.color(QPalette::ButtonText);
    default:
      return Palette.color(QPalette::Window);
  }
}

TColor FromQColor(const QColor& C) { return C.red() | (C.green() << 8) | (C.blue() << 16); }

}  // namespace

QColor ToQColor(TColor Color) {
  const auto Value = static_cast<uint32_t>(Color);
  if (Value & SystemColorBit) return SystemColor(Value);
  return QColor(static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF),
                static_cast<int>((Value >> 16) & 0xFF));
}

void QtCanvas::BeginPaint(QPainter* Painter, int32_t Width, int32_t Height) {
  FPainter = Painter;
  FWidth = Width;
  FHeight = Height;
}

void QtCanvas::EndPaint() { FPainter = nullptr; }

TColor QtCanvas::BrushColorAsRGB() const { return FromQColor(ToQColor(FBrushColor)); }

void QtCanvas::Clear() { FPainter->fillRect(0, 0, FWidth, FHeight, ToQColor(FBrushColor)); }

void QtCanvas::CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) {
  const QRect D = ToQRect(Dest);
  const QRect S = ToQRect(SourceRect);
  if (D.isEmpty() || S.isEmpty() || !Source.Bits) return;
  // The pixels are borrowed for this one copy, not copied.
  const QImage Pixels(Source.Bits, Source.Width, Source.Height, Source.Stride,
                      Source.Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (D.size() == S.size()) {
    FPainter->drawImage(D.topLeft(), Pixels, S);
  } else {
    FPainter->drawImage(D, Pixels, S);
  }
}

void QtCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  // Line breaks alone draw nothing; skipping them spares loading the fonts for the first paint.
  if (Text.find_first_not_of("\r\n") == std::string::npos) return;
  QString Lines = QString::fromStdString(Text);
  Lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  FPainter->setPen(ToQColor(FFontColor));
  const QRect Room(QPoint(X, Y), QPoint(Rect.Right - 1, Rect.Bottom - 1));
  FPainter->drawText(Room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Lines);
}

}  // namespace orvi
