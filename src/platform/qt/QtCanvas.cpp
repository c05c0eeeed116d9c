#include "platform/qt/QtCanvas.h"

#include <QByteArray>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <string_view>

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

// How much word-wrapped text a room can show: its lines, and the code units one line can hold.
struct TTextRoom {
  int64_t Lines = 0;
  int64_t UnitsPerLine = 0;
};

double NarrowestCharacter(const QFontMetricsF& Metrics) {
  double Narrowest = Metrics.maxWidth();
  for (char16_t C = u' '; C <= u'~'; ++C) {
    Narrowest = std::min(Narrowest, Metrics.horizontalAdvance(QChar(C)));
  }
  return Narrowest;
}

// Lines are taken no taller than the font's height and characters no narrower than its narrowest
// printable ASCII one, so the room is never smaller than what shows. One line more than fits
// leaves room for the last word, cut short, to fall back onto the line before; a line holds two
// characters more than fit for the space it may end in and the rounding. Marks that combine with
// the letter before them have no width of their own: text made mostly of them could lose lines
// at the bottom, and no ordinary text is.
TTextRoom TextRoom(const QFontMetricsF& Metrics, double Narrowest, int64_t Width, int64_t Height) {
  if (Width <= 0 || Height <= 0) return {};
  const double LineHeight = std::max(1.0, std::min(Metrics.height(), Metrics.lineSpacing()));
  const double CharWidth = std::max(1.0, Narrowest);
  return {static_cast<int64_t>(std::ceil(static_cast<double>(Height) / LineHeight)) + 1,
          static_cast<int64_t>(static_cast<double>(Width) / CharWidth) + 2};
}

// UTF-8 spends at most three bytes on a UTF-16 code unit (four on a pair of them), and a
// malformed sequence of at most three bytes becomes one replacement character.
constexpr int64_t MaxBytesPerUnit = 3;

// The first bytes of Text that make at least Units code units, ending before a character.
std::string_view LeadingBytes(std::string_view Text, int64_t Units) {
  if (static_cast<uint64_t>(Units) >= Text.size() / MaxBytesPerUnit) return Text;
  size_t End = static_cast<size_t>(Units * MaxBytesPerUnit + MaxBytesPerUnit);
  for (int Back = 0; Back < 3 && (static_cast<uint8_t>(Text[End]) & 0xC0) == 0x80; ++Back) --End;
  return Text.substr(0, End);
}

// How much of Paragraph to keep for at most Units code units, a surrogate pair kept whole.
qsizetype KeptLength(QStringView Paragraph, int64_t Units) {
  if (Paragraph.size() <= Units) return Paragraph.size();
  const auto Kept = static_cast<qsizetype>(Units);
  return Paragraph[Kept].isLowSurrogate() && Paragraph[Kept - 1].isHighSurrogate() ? Kept - 1
                                                                                   : Kept;
}

// The part of Text that can show in Room, with CR LF made LF as the painter wants it. Every
// paragraph takes at least one line, and at least one for each UnitsPerLine of its code units;
// the paragraph that reaches past the last line is cut there, and what follows is left out.
QString VisibleText(std::string_view Text, const TTextRoom& Room) {
  if (Room.Lines <= 0 || Room.UnitsPerLine <= 0) return {};
  // All that is kept, line breaks included, lies within this many code units of the start.
  QString Whole = QString::fromUtf8(LeadingBytes(Text, Room.Lines * (Room.UnitsPerLine + 2)));
  Whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QString Shown;
  int64_t LinesLeft = Room.Lines;
  qsizetype At = 0;
  while (LinesLeft > 0) {
    const qsizetype Break = Whole.indexOf(u'\n', At);
    const QStringView Paragraph =
        QStringView(Whole).mid(At, (Break < 0 ? Whole.size() : Break) - At);
    const qsizetype Kept = KeptLength(Paragraph, LinesLeft * Room.UnitsPerLine);
    Shown += Paragraph.first(Kept);
    LinesLeft -= std::max<int64_t>(1, (Kept + Room.UnitsPerLine - 1) / Room.UnitsPerLine);
    if (Break < 0 || Kept < Paragraph.size()) break;
    Shown += u'\n';
    At = Break + 1;
  }
  return Shown;
}

// Line breaks alone draw nothing; skipping them spares loading the fonts for the first paint,
// whose overlay is a bare line break. A long text is not looked through: what of it can show is
// found first.
bool IsBareLineBreaks(const std::string& Text) {
  constexpr size_t Short = 64;
  return Text.size() <= Short && Text.find_first_not_of("\r\n") == std::string::npos;
}

}  // namespace

double TextScaleFactor(const char* Setting) {
  constexpr double Largest = 16;
  if (!Setting) return 1;
  bool Valid = false;
  // Read as Qt reads it, whatever the locale's decimal separator.
  const double Scale = QByteArray(Setting).trimmed().toDouble(&Valid);
  if (!Valid || !std::isfinite(Scale) || Scale <= 0) return 1;
  return std::min(Scale, Largest);
}

QFont ScaledFont(const QFont& Font, double Scale) {
  QFont Scaled = Font;
  if (Font.pointSizeF() > 0) {
    Scaled.setPointSizeF(Font.pointSizeF() * Scale);
  } else if (Font.pixelSize() > 0) {
    Scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(Font.pixelSize() * Scale))));
  }
  return Scaled;
}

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
  if (IsBareLineBreaks(Text)) return;
  // Laying text out costs time and memory in step with its length, and the overlay is drawn ten
  // times a paint: only what can show is handed on, so a text of any length costs no more.
  const QFontMetricsF Metrics(FPainter->font(), FPainter->device());
  if (FNarrowest <= 0 || FMeasuredFont != FPainter->font()) {
    FMeasuredFont = FPainter->font();
    FNarrowest = NarrowestCharacter(Metrics);
  }
  const int64_t Width = static_cast<int64_t>(Rect.Right) - X;
  const int64_t Height = static_cast<int64_t>(Rect.Bottom) - Y;
  const QString Lines = VisibleText(Text, TextRoom(Metrics, FNarrowest, Width, Height));
  if (Lines.isEmpty()) return;
  FPainter->setPen(ToQColor(FFontColor));
  const QRect Room(QPoint(X, Y), QPoint(Rect.Right - 1, Rect.Bottom - 1));
  DrawWrapped(Room, Lines);
}

// Lines break between words, and a word wider than the room (a long path) where it reaches the
// edge, so that the file's name at its end still shows.
void QtCanvas::DrawWrapped(const QRect& Room, const QString& Text) {
  QTextOption Wrapped(Qt::AlignLeft | Qt::AlignTop);
  Wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  FPainter->drawText(QRectF(Room), Text, Wrapped);
}

}  // namespace orvi
