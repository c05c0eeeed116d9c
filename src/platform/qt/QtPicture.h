#pragma once

#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/PictureDecoder.h"
#include "platform/qt/PictureJobs.h"
#include "viewer/Platform.h"

namespace orvi {

class PictureJobs;
struct TPictureJob;

// Pictures up to 16384 x 16384 at four bytes a pixel; larger ones fail instead of exhausting
// memory.
constexpr qint64 MaxImageBytes = qint64{1} << 30;

// A picture decoded by one of the decoders of the registry, whole or still decoding behind the
// window in its job.
class QtPicture : public IPicture {
 public:
  QtPicture(PictureJobs& Jobs, std::shared_ptr<TPictureJob> Job);
  ~QtPicture() override;
  QtPicture(const QtPicture&) = delete;
  QtPicture& operator=(const QtPicture&) = delete;

  int32_t Width() const override;
  int32_t Height() const override;
  bool Update() override;
  bool Complete() const override { return !FJob; }
  bool Ready() const override;
  void ShowAt(TPoint Scroll, TSize Window) override;
  bool Failed() const override { return FFailed; }
  void PrepareBitmap() override;
  void DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) override;
  void DrawFitted(ICanvas& Canvas, const TRect& Dest) override;

  const QImage& Image() const { return FImage; }
  // The whole picture smoothly scaled to Size (a drawing rendered at Size), made once and kept
  // while Size stays.
  const QImage& Fitted(QSize Size);

 private:
  void Take();
  // Waits for the rows down to Bottom; the pixels to draw from, none when there are none.
  TPixelView RowsTo(int64_t Bottom);

  PictureJobs& FJobs;
  std::shared_ptr<TPictureJob> FJob;
  QSize FSize;
  QImage FImage;
  QImage FFitted;
  // The SVG drawing the pixels were rendered from; empty for other pictures.
  QByteArray FDrawing;
  bool FFailed = false;
  // The window has heard that the part it shows is there; news not yet told by Update.
  bool FViewTold = false;
  bool FNews = false;
};

// The pictures of the Qt platform: decoded by the jobs, read ahead by them.
class QtPictureSource : public IPictureSource {
 public:
  explicit QtPictureSource(PictureJobs& Jobs) : FJobs(Jobs) {}
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override;
  void ShowNextAt(TPoint Scroll, TSize Window) override { FView = {Scroll, Window}; }
  void ReadAhead(const TStringList& Entries, TSize FitInto) override;

 private:
  PictureJobs& FJobs;
  TViewPart FView;
};

// Checks the memory the picture needs, then decodes the whole of it, ready to paint but for the
// premultiplication of a picture with alpha.
QImage DecodeWhole(IPictureDecoder& Decoder, qint64 MaxBytes, const TCancel& Cancel);

// Decodes a picture file as the viewer shows it: the decoder by its ending (by its content when
// it has none), oriented upright. Throws Exception for anything it cannot show, for a picture
// whose pixels would take more than MaxBytes, and TCancelled once Cancel is raised.
QImage DecodePicture(const std::string& FileName, qint64 MaxBytes, const TCancel& Cancel = {});

// The same, for the pictures whose decoder needs none of Qt's plugins, so that it may run while
// the toolkit is still starting (Qt's plugin loader is not safe then); nothing for the others.
std::optional<QImage> DecodeWithoutPlugins(const std::string& FileName, qint64 MaxBytes);

// The whole of Image reduced (or enlarged) to Size, averaging the pixels each one covers.
QImage ScaledSmoothly(const QImage& Image, QSize Size);

// Converts, at most once, to the format that paints fastest.
void PrepareForPaint(QImage& Image);

// Whether a picture decoded into Image (made by a decoder's Allocate) may be finished batch by
// batch of rows, each ready to paint as it comes: RGB32 and ARGB32.
bool FinishesInBatches(const QImage& Image);
// Finishes rows First to Last (exclusive) of such a picture as DecodeWhole and PrepareForPaint
// finish the whole of it: colours from Profile to sRGB, then alpha premultiplied.
void FinishRows(QImage& Image, int32_t First, int32_t Last, const QByteArray& Profile,
                const TCancel& Cancel);
// Once every row is finished: the picture takes the format its pixels now have.
void FinishPicture(QImage& Image);

// The pixels of an image in a paint format, for a canvas to copy from.
TPixelView PixelsOf(const QImage& Image);

}  // namespace orvi
