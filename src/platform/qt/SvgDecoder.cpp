#include "platform/qt/SvgDecoder.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <algorithm>
#include <utility>

namespace orvi {
namespace {

// Drawings are text a person or a program wrote; one past this is refused unread rather than
// parsed for minutes.
constexpr uint64_t MaxDrawingBytes = uint64_t{32} << 20;
// Qt keeps a parsed drawing as a tree of nodes, several times the size of its text.
constexpr qint64 ParsedBytesPerByte = 8;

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

// Into's memory as the toolkit paints on it.
bool RenderInto(const QByteArray& Drawing, const TPixelBuffer& Into) {
  QSvgRenderer Renderer(Drawing);
  if (!Renderer.isValid()) return false;
  QImage Canvas(Into.Bits(), Into.Width(), Into.Height(), static_cast<qsizetype>(Into.Stride()),
                QImage::Format_ARGB32_Premultiplied);
  // A shape the toolkit cannot paint on (a row wider than its counts reach).
  if (Canvas.isNull()) return false;
  QPainter Painter(&Canvas);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Renderer.render(&Painter, QRectF(QPointF(0, 0), QSizeF(Canvas.size())));
  return true;
}

class TSvgDrawing : public IDrawing {
 public:
  explicit TSvgDrawing(QByteArray Text) : FText(std::move(Text)) {}
  const QByteArray& Text() const { return FText; }

  // Transparent where the drawing paints nothing.
  TPixelBuffer Render(TSize Size, const TPixelAllocator& Allocate) const override {
    if (Size.Width <= 0 || Size.Height <= 0) return {};
    TPixelBuffer Pixels = AllocatePixels(Size, TPixelFormat::Argb32Premultiplied, Allocate, true);
    return RenderInto(FText, Pixels) ? Pixels : TPixelBuffer();
  }

 private:
  QByteArray FText;
};

}  // namespace

TSvgDecoder::TSvgDecoder(IByteSource& Bytes) {
  QByteArray Text = ReadAll(Bytes);
  const QSvgRenderer Renderer(Text);
  if (!Renderer.isValid()) throw Exception("cannot read the SVG drawing");
  const QSize Size = Renderer.defaultSize();
  if (Size.isEmpty()) throw Exception("the SVG drawing has no size");
  FHeader.Stored = {Size.width(), Size.height()};
  FHeader.Format = TPixelFormat::Argb32Premultiplied;
  FHeader.Blank = true;
  FHeader.WorkBytes = Text.size() * ParsedBytesPerByte;
  FDrawing = std::make_shared<TSvgDrawing>(std::move(Text));
}

int32_t TSvgDecoder::DecodeRows(TPixelBuffer& Target, int32_t /*Row*/, const TCancel& Cancel) {
  if (FDone) return FHeader.Stored.Height;
  if (Cancel.Raised()) throw TCancelled();
  if (!RenderInto(static_cast<const TSvgDrawing&>(*FDrawing).Text(), Target)) {
    throw Exception("cannot read the SVG drawing");
  }
  FDone = true;
  return FHeader.Stored.Height;
}

}  // namespace orvi
