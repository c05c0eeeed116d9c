// The floor Orvi's start is measured against: the toolkit's plainest window, placed and sized as
// Orvi's bench settings place it, filled with one colour on each paint.
//   barewindow RRGGBB
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class TFilledWindow : public QRasterWindow {
 public:
  explicit TFilledWindow(QColor Colour) : FColour(Colour) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(), size()), FColour);
  }

 private:
  QColor FColour;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication App(argc, argv);
  const QColor Colour(QStringLiteral("#") + QString::fromLatin1(argc > 1 ? argv[1] : "FF00FF"));
  TFilledWindow Window(Colour);
  Window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  Window.setGeometry(0, 0, 1280, 800);
  Window.show();
  return QGuiApplication::exec();
}
