/*
 * Paints the icon as vector shapes from back to front, so one routine serves any paint device and
 * side; AppIcon runs it on a transparent image at the grid's own size.
 */
#include "platform/qt/AppIcon.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

namespace orvi {

void PaintAppIcon(QPaintDevice& Device, int Side) {
  QPainter Painter(&Device);
  Painter.setRenderHint(QPainter::Antialiasing);
  // The shapes are laid out on the 48-pixel grid; larger sides scale them, lines included.
  const qreal Scale = qreal(Side) / AppIconSide;
  // Side 96 gives a scale of 2, so the 2-unit outline becomes 4 pixels wide.
  Painter.scale(Scale, Scale);
  Painter.setPen(QPen(QColor(40, 40, 48), 2));
  Painter.setBrush(QColor(120, 190, 240));
  Painter.drawRoundedRect(QRectF(3, 7, 42, 34), 5, 5);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(255, 210, 60));
  Painter.drawEllipse(QPointF(33, 17), 5, 5);
  QPainterPath Hills;
  Hills.moveTo(4, 40);
  Hills.lineTo(17, 22);
  Hills.lineTo(26, 32);
  Hills.lineTo(32, 26);
  Hills.lineTo(44, 40);
  Hills.closeSubpath();
  Painter.setBrush(QColor(60, 140, 70));
  Painter.drawPath(Hills);
}

QIcon AppIcon() {
  QImage Image(AppIconSide, AppIconSide, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and the shapes leave the margins uncovered.
  Image.fill(Qt::transparent);
  PaintAppIcon(Image, AppIconSide);
  return QIcon(QPixmap::fromImage(Image));
}

}  // namespace orvi
