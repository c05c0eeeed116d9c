#include "platform/qt/SvgDecoder.h"

#include <zlib.h>

#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/qt/SvgReferences.h"

namespace orvi {
namespace {

// Drawings are text a person or a program wrote; one past this is refused unread rather than
// parsed for minutes.
constexpr uint64_t MaxDrawingBytes = MaxSvgTextBytes;
// Qt keeps a parsed drawing as a tree of nodes, several times the size of its text, and each
// element costs a node and what the painter keeps of it: up to some 4.5 KiB for a small filled
// or stroked path, the costliest element measured.
constexpr qint64 ParsedBytesPerByte = 8;
constexpr qint64 ParsedBytesPerElement = qint64{6} << 10;
// How much more inflated text is made room for at a time.
constexpr qsizetype InflateStep = qsizetype{1} << 20;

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

bool IsGzip(const QByteArray& Bytes) { return Bytes.startsWith("\x1f\x8b"); }

// The text of a gzip-compressed drawing. Qt SVG would inflate it too, but with no bound: a few
// kilobytes may stand for gigabytes of text.
QByteArray Inflated(const QByteArray& Compressed) {
  z_stream Stream{};
  // 16 over the window bits: a gzip header and trailer around the deflate data.
  if (inflateInit2(&Stream, 16 + MAX_WBITS) != Z_OK) throw Exception("cannot read the SVG drawing");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> Ending(&Stream, inflateEnd);
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.data()));
  Stream.avail_in = static_cast<uInt>(Compressed.size());
  QByteArray Text;
  for (;;) {
    const qsizetype Done = Text.size();
    if (Done >= MaxSvgTextBytes) throw Exception("the SVG drawing is too large");
    const qsizetype Room = std::min(InflateStep, MaxSvgTextBytes - Done);
    Text.resize(Done + Room);
    Stream.next_out = reinterpret_cast<Bytef*>(Text.data() + Done);
    Stream.avail_out = static_cast<uInt>(Room);
    const int Result = inflate(&Stream, Z_NO_FLUSH);
    Text.resize(Done + Room - static_cast<qsizetype>(Stream.avail_out));
    if (Result == Z_STREAM_END) return Text;
    // Z_BUF_ERROR with room left: the data ended before the stream did.
    if (Result != Z_OK || (Stream.avail_in == 0 && Stream.avail_out > 0)) {
      throw Exception("cannot read the SVG drawing");
    }
  }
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
  // Qt SVG cannot stop part-way: the flag is looked at before it starts.
  TPixelBuffer Render(TSize Size, const TPixelAllocator& Allocate,
                      const TCancel& Cancel) const override {
    if (Cancel.Raised()) throw TCancelled();
    if (Size.Width <= 0 || Size.Height <= 0) return {};
    TPixelBuffer Pixels = AllocatePixels(Size, TPixelFormat::Argb32Premultiplied, Allocate, true);
    return RenderInto(FText, Pixels) ? Pixels : TPixelBuffer();
  }

 private:
  QByteArray FText;
};

}  // namespace

TSvgDecoder::TSvgDecoder(IByteSource& Bytes, TSize RenderAt) {
  QByteArray Text = ReadAll(Bytes);
  if (IsGzip(Text)) Text = Inflated(Text);
  // The only text Qt SVG ever sees: the file's own is let go before it is parsed.
  TLocalDrawing Local = WithoutExternalReferences(Text);
  Text = std::move(Local.Text);
  const QSvgRenderer Renderer(Text);
  if (!Renderer.isValid()) throw Exception("cannot read the SVG drawing");
  const QSize Size = Renderer.defaultSize();
  if (Size.isEmpty()) throw Exception("the SVG drawing has no size");
  FHeader.Stored =
      RenderAt.Width > 0 && RenderAt.Height > 0 ? RenderAt : TSize{Size.width(), Size.height()};
  FHeader.Format = TPixelFormat::Argb32Premultiplied;
  FHeader.Blank = true;
  FHeader.WorkBytes = Text.size() * ParsedBytesPerByte + Local.Elements * ParsedBytesPerElement;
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
