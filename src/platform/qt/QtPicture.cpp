#include "platform/qt/QtPicture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/qt/ColourProfile.h"
#include "platform/qt/DecoderRegistry.h"
#include "platform/qt/PictureJobs.h"
#include "platform/qt/SvgDecoder.h"

namespace orvi {

QImage DecodeWhole(IPictureDecoder& Decoder, qint64 MaxBytes, const TCancel& Cancel) {
  CheckMemory(Decoder.Header(), std::min(MaxBytes, MaxImageBytes));
  QImage Image = Decoder.Allocate();
  Decoder.DecodeRows(Image, Decoder.Header().Stored.height(), Cancel);
  // Once, on the whole picture and before any premultiplication: the colours as the file's
  // profile means them. Read after the rows, as some readers find the profile only then.
  ConvertToSrgb(Image, Decoder.Header().IccProfile, Cancel);
  return Image;
}

QImage DecodePicture(const std::string& FileName, qint64 MaxBytes, const TCancel& Cancel) {
  const TOpenPicture Open = OpenPicture(FileName, &Cancel, false);
  return DecodeWhole(*Open.Decoder, MaxBytes, Cancel);
}

std::optional<QImage> DecodeWithoutPlugins(const std::string& FileName, qint64 MaxBytes) {
  const TCancel Never;
  const TOpenPicture Open = OpenPicture(FileName, &Never, true);
  if (!Open.Decoder) return std::nullopt;
  return DecodeWhole(*Open.Decoder, MaxBytes, Never);
}

QImage ScaledSmoothly(const QImage& Image, QSize Size) {
  return Image.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// Qt converts memory it does not own by making a copy; a picture with alpha is premultiplied
// where it lies instead, so that it never takes twice its memory.
void PremultiplyInPlace(QImage& Image) {
  for (int Y = 0; Y < Image.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < Image.width(); ++X) Row[X] = qPremultiply(Row[X]);
  }
  Image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

void PrepareForPaint(QImage& Image) {
  const QImage::Format Format = Image.format();
  if (Image.isNull() || Format == QImage::Format_RGB32 ||
      Format == QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  if (Format == QImage::Format_ARGB32) return PremultiplyInPlace(Image);
  Image.convertTo(Image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_RGB32);
}

bool FinishesInBatches(const QImage& Image) {
  return Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32;
}

void FinishRows(QImage& Image, int32_t First, int32_t Last, const QByteArray& Profile,
                const TCancel& Cancel) {
  if (Last <= First) return;
  // A view of the rows, writing into the picture's own memory.
  QImage Rows(Image.bits() + qsizetype{First} * Image.bytesPerLine(), Image.width(), Last - First,
              Image.bytesPerLine(), Image.format());
  ConvertToSrgb(Rows, Profile, Cancel);
  if (Rows.format() == QImage::Format_ARGB32) PremultiplyInPlace(Rows);
}

void FinishPicture(QImage& Image) {
  if (Image.format() == QImage::Format_ARGB32) {
    Image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  }
}

TPixelView PixelsOf(const QImage& Image) {
  return {Image.constBits(), Image.width(), Image.height(), Image.bytesPerLine(),
          Image.format() == QImage::Format_ARGB32_Premultiplied};
}

QtPicture::QtPicture(PictureJobs& Jobs, std::shared_ptr<TPictureJob> Job)
    : FJobs(Jobs), FJob(std::move(Job)), FSize(FJob->Shown) {
  FViewTold = FJobs.ShowsView(*FJob);
  if (FJobs.Finished(*FJob)) Take();
  FNews = false;
}

QtPicture::~QtPicture() {
  // Nobody shows it any more: its decode, if still running, is abandoned.
  if (FJob) FJobs.Abandon(*FJob);
}

int32_t QtPicture::Width() const { return FFailed ? 0 : FSize.width(); }
int32_t QtPicture::Height() const { return FFailed ? 0 : FSize.height(); }

void QtPicture::ShowAt(TPoint Scroll, TSize Window) {
  if (FJob) FJobs.ShowAt(*FJob, {Scroll, Window});
}

bool QtPicture::Ready() const { return !FJob || FJobs.ShowsView(*FJob); }

bool QtPicture::Update() {
  if (FJob && FJobs.Finished(*FJob)) {
    Take();
  } else if (FJob && !FViewTold && FJobs.ShowsView(*FJob)) {
    FViewTold = true;
    FNews = true;
  }
  return std::exchange(FNews, false);
}

void QtPicture::Take() {
  FImage = std::move(FJob->Image);
  FFitted = std::move(FJob->Fitted);
  FFailed = FImage.isNull() || FJob->Failed;
  // A picture found damaged after its first rows were shown: its rows go with it.
  if (FFailed) FImage = QImage();
  FNews = true;
  // A drawing is rendered anew at each fitted size; the job's scaled pixels would be blurred.
  FDrawing = SvgSourceOf(FImage);
  if (!FDrawing.isEmpty()) FFitted = QImage();
  FJob.reset();
}

void QtPicture::PrepareBitmap() { PrepareForPaint(FImage); }

const QImage& QtPicture::Fitted(QSize Size) {
  if (FFitted.size() == Size) return FFitted;
  if (!FDrawing.isEmpty()) FFitted = RenderSvg(FDrawing, Size);
  if (FFitted.size() != Size) FFitted = ScaledSmoothly(FImage, Size);
  return FFitted;
}

// A paint that needs rows still decoding waits for those rows only, while the rest decodes on.
TPixelView QtPicture::RowsTo(int64_t Bottom) {
  if (FJob) {
    const TPixelView Pixels = FJobs.WaitForRows(
        *FJob, static_cast<int32_t>(std::clamp<int64_t>(Bottom, 0, FSize.height())));
    if (!FJobs.Finished(*FJob)) return Pixels;
    // Taken now, told by the next Update.
    Take();
  }
  return FImage.isNull() ? TPixelView{} : PixelsOf(FImage);
}

void QtPicture::DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) {
  const TPixelView Pixels = RowsTo(int64_t{From.Y} + (Dest.Bottom - Dest.Top));
  if (!Pixels.Bits) return;
  Canvas.CopyRect(
      Dest, Pixels,
      {From.X, From.Y, From.X + (Dest.Right - Dest.Left), From.Y + (Dest.Bottom - Dest.Top)});
}

void QtPicture::DrawFitted(ICanvas& Canvas, const TRect& Dest) {
  const QSize Size(Dest.Right - Dest.Left, Dest.Bottom - Dest.Top);
  // The reduction needs every row: it waits for the whole picture.
  if (FJob) {
    FJobs.WaitForRows(*FJob, INT32_MAX);
    Take();
  }
  if (FImage.isNull() || Size.isEmpty()) return;
  // A smooth reduction made once per picture and size, then plain copies.
  const QImage& Reduced = Fitted(Size);
  Canvas.CopyRect(Dest, PixelsOf(Reduced), {0, 0, Size.width(), Size.height()});
}

std::unique_ptr<IPicture> QtPictureSource::Open(const std::string& FileName, bool Wait) {
  auto Picture = std::make_unique<QtPicture>(FJobs, FJobs.Want(FileName, Wait, FView));
  if (Picture->Failed()) throw Exception("cannot decode " + FileName);
  return Picture;
}

void QtPictureSource::ReadAhead(const TStringList& Entries, TSize FitInto) {
  FJobs.ReadAhead(Entries, FitInto.Width > 0 && FitInto.Height > 0
                               ? QSize(FitInto.Width, FitInto.Height)
                               : QSize());
}

}  // namespace orvi
