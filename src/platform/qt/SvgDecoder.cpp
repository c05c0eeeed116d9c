#include "platform/qt/SvgDecoder.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <algorithm>

#include "platform/qt/ImageMemory.h"

namespace orvi {
namespace {

// Drawings are text a person or a program wrote; one past this is refused unread rather than
// parsed for minutes.
constexpr uint64_t MaxDrawingBytes = uint64_t{32} << 20;
// Qt keeps a parsed drawing as a tree of nodes, several times the size of its text.
constexpr qint64 ParsedBytesPerByte = 8;
// The key under which a rendered image carries its drawing, byte for byte as Latin-1 text.
const QString DrawingKey = QStringLiteral("orvi-svg-drawing");

QByteArray ReadAll(IByteSource& Bytes) {
  if (Bytes.Size() > MaxDrawingBytes) throw Exception("the SVG drawing is too large");
  QByteArray All(static_cast<qsizetype>(Bytes.Size()), Qt::Uninitialized);
  qsizetype Got = 0;
  while (Got < All.size()) {
    const size_t Count = Bytes.Read(All.data() + Got, static_cast<size_t>(All.size() - Got));
    if (Count == 0) break;
    Got += static_cast<qsizetype>(Count);
  }
  All.truncate(Got);
  return All;
}

void Render(QSvgRenderer& Renderer, QImage& Into) {
  QPainter Painter(&Into);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Renderer.render(&Painter, QRectF(QPointF(0, 0), QSizeF(Into.size())));
}

}  // namespace

TSvgDecoder::TSvgDecoder(IByteSource& Bytes) : FDrawing(ReadAll(Bytes)) {
  const QSvgRenderer Renderer(FDrawing);
  if (!Renderer.isValid()) throw Exception("cannot read the SVG drawing");
  FHeader.Stored = Renderer.defaultSize();
  if (FHeader.Stored.isEmpty()) throw Exception("the SVG drawing has no size");
  FHeader.WorkBytes = FDrawing.size() * ParsedBytesPerByte;
}

QImage TSvgDecoder::Allocate() {
  // Transparent where the drawing paints nothing.
  return AllocateImage(FHeader.Stored, QImage::Format_ARGB32_Premultiplied, true);
}

int32_t TSvgDecoder::DecodeRows(QImage& Target, int32_t /*Row*/, const TCancel& Cancel) {
  if (FDone) return FHeader.Stored.height();
  if (Cancel.Raised()) throw TCancelled();
  QSvgRenderer Renderer(FDrawing);
  if (!Renderer.isValid()) throw Exception("cannot read the SVG drawing");
  Render(Renderer, Target);
  Target.setText(DrawingKey, QString::fromLatin1(FDrawing));
  FDrawing = QByteArray();
  FDone = true;
  return FHeader.Stored.height();
}

QByteArray SvgSourceOf(const QImage& Image) { return Image.text(DrawingKey).toLatin1(); }

QImage RenderSvg(const QByteArray& Drawing, QSize Size) {
  QSvgRenderer Renderer(Drawing);
  if (!Renderer.isValid() || Size.isEmpty()) return {};
  QImage Image(Size, QImage::Format_ARGB32_Premultiplied);
  if (Image.isNull()) return {};
  Image.fill(Qt::transparent);
  Render(Renderer, Image);
  return Image;
}

}  // namespace orvi
