#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextOption>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/QtCanvas.h"

namespace orvi {
namespace {

// Keeps every text the canvas hands to the painter.
class RecordingCanvas : public QtCanvas {
 public:
  std::vector<QString> Handed;

 protected:
  void DrawWrapped(const QRect& Room, const QString& Text) override {
    Handed.push_back(Text);
    QtCanvas::DrawWrapped(Room, Text);
  }
};

using TDraw = std::function<void(QPainter& Painter, int X, int Y, const QColor& Colour)>;

// The overlay as the window paints it: nine times in black around its place, then in white.
QImage PaintOverlay(QSize Window, const TDraw& Draw) {
  QImage Image(Window, QImage::Format_RGB32);
  Image.fill(QColor(90, 120, 150));
  QPainter Painter(&Image);
  for (int Y = 0; Y <= 2; ++Y) {
    for (int X = 0; X <= 2; ++X) Draw(Painter, X, Y, Qt::black);
  }
  Draw(Painter, 0, 0, Qt::white);
  return Image;
}

QImage ThroughCanvas(QSize Window, const std::string& Text, RecordingCanvas& Canvas) {
  return PaintOverlay(Window, [&](QPainter& Painter, int X, int Y, const QColor& Colour) {
    Canvas.BeginPaint(&Painter, Window.width(), Window.height());
    Canvas.SetFontColor(Colour == Qt::black ? clBlack : clWhite);
    Canvas.TextRect({0, 0, Window.width(), Window.height()}, X, Y, Text);
    Canvas.EndPaint();
  });
}

// The whole text drawn, as the canvas drew it before it learnt to leave out what cannot show.
QImage Uncut(QSize Window, const std::string& Text) {
  QString Lines = QString::fromStdString(Text);
  Lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return PaintOverlay(Window, [&](QPainter& Painter, int X, int Y, const QColor& Colour) {
    Painter.setPen(Colour);
    const QRect Room(QPoint(X, Y), QPoint(Window.width() - 1, Window.height() - 1));
    QTextOption Wrapped(Qt::AlignLeft | Qt::AlignTop);
    Wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Painter.drawText(QRectF(Room), Lines, Wrapped);
  });
}

// The rows of the image that hold any pixel of this colour: the first and the last.
std::pair<int, int> RowsWith(const QImage& Image, QRgb Colour) {
  int First = -1;
  int Last = -1;
  for (int Y = 0; Y < Image.height(); ++Y) {
    for (int X = 0; X < Image.width(); ++X) {
      if (Image.pixel(X, Y) != Colour) continue;
      if (First < 0) First = Y;
      Last = Y;
      break;
    }
  }
  return {First, Last};
}

std::string Repeated(const std::string& Piece, size_t Count) {
  std::string Out;
  Out.reserve(Piece.size() * Count);
  for (size_t I = 0; I < Count; ++I) Out += Piece;
  return Out;
}

TEST(QtCanvasText, WhatIsLeftOutWouldNotHaveShown) {
  const QSize Window(673, 240);
  const std::string Overlay = "3 / 17\r\nCannot open \"x\".\r\nFile: /p/a.png\r\nWidth: 4\r\n";
  struct Case {
    const char* What;
    QSize Window;
    std::string Text;
    bool Cut;
  };
  for (const Case& C : {
           Case{"an ordinary overlay", Window, Overlay + "Height: 3\r\n", false},
           Case{"a long name", Window, "1 / 1\r\n\r\nFile: /" + std::string(300, 'n') + ".png\r\n",
                false},
           Case{"words past the bottom", Window, Repeated("word ", 20000), true},
           Case{"lines past the bottom", Window, Repeated("line\r\n", 5000), true},
           Case{"ideographs past the bottom", Window, Repeated("播放", 5000), true},
           Case{"a failure line of one long word", Window,
                "1 / 1\r\nCannot open \"" + std::string(50000, 'a') + "\".\r\n", true},
           Case{"a narrow, tall window", QSize(120, 900), Repeated("ab cd ", 10000), true},
       }) {
    RecordingCanvas Canvas;
    const QImage Drawn = ThroughCanvas(C.Window, C.Text, Canvas);
    ASSERT_EQ(Canvas.Handed.size(), 10u) << C.What;
    const QString Whole = QString::fromStdString(C.Text).replace("\r\n", "\n");
    EXPECT_EQ(Canvas.Handed[0].size() < Whole.size(), C.Cut) << C.What;
    EXPECT_TRUE(Whole.startsWith(Canvas.Handed[0])) << C.What;
    const QImage Expected = Uncut(C.Window, C.Text);
    EXPECT_NE(Expected, PaintOverlay(C.Window, [](QPainter&, int, int, const QColor&) {}))
        << C.What << ": the text left no mark";
    EXPECT_EQ(Drawn, Expected) << C.What;
  }
}

// A path with no blank, wider than the window, goes on below as far as it needs, so that the
// file's own name at its end is shown.
TEST(QtCanvasText, AWordWiderThanTheWindowGoesOnBelow) {
  struct Case {
    const char* What;
    std::string Text;
  };
  for (const Case& C : {
           Case{"a name with no break in it", "File: " + std::string(200, 'n') + ".png"},
           Case{"a path", "File: /" + Repeated("folder", 40) + "/" + std::string(80, 'n')},
       }) {
    RecordingCanvas Canvas;
    const QImage Drawn = ThroughCanvas(QSize(300, 200), C.Text, Canvas);
    const auto [First, Last] = RowsWith(Drawn, qRgb(255, 255, 255));
    ASSERT_GE(First, 0) << C.What;
    // As many lines as the text is wide for the window, each a line's height below the last.
    const QFontMetrics Metrics(QGuiApplication::font());
    const int Lines = (Metrics.horizontalAdvance(QString::fromStdString(C.Text)) + 299) / 300;
    EXPECT_GE(Last - First, (Lines - 1) * Metrics.height()) << C.What;
  }
}

// Twenty megabytes of overlay, as a failure line naming a long target once gave: the painter gets
// a few thousand characters at most, whatever the text is made of.
TEST(QtCanvasText, TwentyMegabyteOverlayHandsThePainterOnlyWhatCanShow) {
  constexpr size_t Long = size_t{20} << 20;
  struct Case {
    const char* What;
    std::function<std::string()> Make;
  };
  for (const Case& C : {
           Case{"a failure line of one word",
                [] { return "1 / 1\r\nCannot open \"" + std::string(Long, 'a') + "\".\r\n"; }},
           Case{"words", [] { return Repeated("word ", Long / 5); }},
           Case{"line breaks", [] { return Repeated("\r\n", Long / 2) + "x"; }},
           Case{"ideographs", [] { return Repeated("播", Long / 3); }},
           Case{"characters beyond the BMP", [] { return Repeated("😀", Long / 4); }},
           Case{"malformed UTF-8", [] { return std::string(Long, '\x80'); }},
       }) {
    const std::string Text = C.Make();
    for (const QSize Window : {QSize(673, 240), QSize(1920, 1080)}) {
      RecordingCanvas Canvas;
      ThroughCanvas(Window, Text, Canvas);
      ASSERT_EQ(Canvas.Handed.size(), 10u) << C.What;
      // The default font's characters are over 3 pixels wide and its lines 13 high: no window
      // shows a character for every 16 of its pixels.
      const qsizetype Bound = qsizetype{Window.width()} * Window.height() / 16;
      for (const QString& Handed : Canvas.Handed) {
        EXPECT_GT(Handed.size(), 0) << C.What;
        EXPECT_LE(Handed.size(), Bound)
            << C.What << " in " << Window.width() << "x" << Window.height();
      }
    }
  }
}

}  // namespace
}  // namespace orvi
