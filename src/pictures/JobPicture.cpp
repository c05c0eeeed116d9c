#include "pictures/JobPicture.h"

#include <algorithm>
#include <utility>

#include "pictures/Scaler.h"

namespace orvi {

TJobPicture::TJobPicture(PictureJobs& Jobs, std::shared_ptr<TPictureJob> Job)
    : FJobs(Jobs), FJob(std::move(Job)), FSize(FJobs.ShownSize(*FJob)) {
  FViewTold = FJobs.ShowsView(*FJob);
  if (FJobs.Finished(*FJob)) Take();
  FNews = false;
}

TJobPicture::~TJobPicture() {
  // Nobody shows it any more: its decode, if still running, is abandoned; a moving picture's
  // frames stop with the player.
  if (FJob) FJobs.Abandon(*FJob);
}

int32_t TJobPicture::Width() const { return FFailed ? 0 : FSize.Width; }
int32_t TJobPicture::Height() const { return FFailed ? 0 : FSize.Height; }

void TJobPicture::ShowAt(TPoint Scroll, TSize Window) {
  if (FJob && FJobs.ShowAt(*FJob, {Scroll, Window})) FViewTold = false;
}

bool TJobPicture::Ready() const { return !FJob || FJobs.ShowsView(*FJob); }

bool TJobPicture::Update() {
  if (FRender && FRender->Done()) TakeRendering();
  // A picture opened without waiting is taken before its header is read.
  if (FJob) FSize = FJobs.ShownSize(*FJob);
  if (FJob && FJobs.Finished(*FJob)) {
    Take();
  } else if (FJob && !FViewTold && FJobs.ShowsView(*FJob)) {
    FViewTold = true;
    FNews = true;
  }
  return std::exchange(FNews, false);
}

void TJobPicture::Take() {
  // Its header may have been read after the size was last asked for, even within the
  // constructor: the size is the finished job's.
  FSize = FJobs.ShownSize(*FJob);
  FImage = std::move(FJob->Image);
  FFitted = std::move(FJob->Fitted);
  FDrawing = std::move(FJob->Drawing);
  FFailed = FImage.IsNull() || FJob->Failed;
  // A picture found damaged after its first rows were shown: its rows go with it.
  if (FFailed) FImage = TPixelBuffer();
  if (!FFailed && FJob->Open.Decoder &&
      TFramePlayer::Plays(FImage.Size(), FJob->Open.Decoder->Header().WorkBytes)) {
    FPlayer = std::make_unique<TFramePlayer>(
        std::move(FJob->Open), std::shared_ptr<TCancel>(FJob, &FJob->Cancel), FImage,
        FJobs.Allocator(), [&Jobs = FJobs] { Jobs.TellShown(); });
  }
  FJob->Open = TOpenPicture();
  FNews = true;
  FJob.reset();
}

bool TJobPicture::NextFrame() {
  if (!FPlayer || !FPlayer->Advance()) return false;
  FImage = FPlayer->Shown();
  FFitted = FPlayer->ShownFitted();
  return true;
}

void TJobPicture::DecodeFrames(bool Ahead) {
  if (FPlayer) FPlayer->DecodeAhead(Ahead);
}

const TPixelBuffer& TJobPicture::Fitted(TSize Size) {
  if (FPlayer) FPlayer->FitInto(Size);
  if (FFitted.Size() == Size) return FFitted;
  if (FDrawing) return RenderedAt(Size);
  // On the heap, as the jobs' fitted copies: the picture memory is kept for decoded pictures.
  FFitted = ScaledSmoothly(FImage, Size, HeapPixels);
  return FFitted;
}

// A drawing's renderer may take seconds, or never answer: the window goes on meanwhile, and a
// rendering at a size the window has left is given up.
const TPixelBuffer& TJobPicture::RenderedAt(TSize Size) {
  if (FRender && FRender->Size() == Size && FRender->Done()) TakeRendering();
  if (FFitted.Size() == Size) return FFitted;
  if (!FRender || FRender->Size() != Size) {
    FRender =
        std::make_unique<TDrawingRender>(FDrawing, Size, [&Jobs = FJobs] { Jobs.TellShown(); });
  }
  return FFitted.IsNull() ? FImage : FFitted;
}

void TJobPicture::TakeRendering() {
  const TSize Size = FRender->Size();
  FFitted = FRender->Take();
  FRender.reset();
  // A drawing that cannot be rendered at this size shows its pixels scaled instead.
  if (FFitted.Size() != Size) FFitted = ScaledSmoothly(FImage, Size, HeapPixels);
  FNews = true;
}

// A paint that needs rows still decoding waits for those rows only, while the rest decodes on.
TPixelView TJobPicture::RowsTo(int64_t Bottom) {
  if (FJob) {
    const TPixelView Pixels = FJobs.WaitForRows(
        *FJob, static_cast<int32_t>(std::clamp<int64_t>(Bottom, 0, FSize.Height)));
    if (!FJobs.Finished(*FJob)) return Pixels;
    // Taken now, told by the next Update.
    Take();
  }
  return FImage.IsNull() ? TPixelView{} : FImage.View();
}

void TJobPicture::DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) {
  // Shown at actual size, the frames need no reduced copy.
  if (FPlayer) FPlayer->FitInto({});
  const TPixelView Pixels = RowsTo(int64_t{From.Y} + (Dest.Bottom - Dest.Top));
  if (!Pixels.Bits) return;
  Canvas.CopyRect(
      Dest, Pixels,
      {From.X, From.Y, From.X + (Dest.Right - Dest.Left), From.Y + (Dest.Bottom - Dest.Top)});
}

void TJobPicture::DrawFitted(ICanvas& Canvas, const TRect& Dest) {
  const TSize Size{Dest.Right - Dest.Left, Dest.Bottom - Dest.Top};
  // The reduction needs every row: it waits for the whole picture.
  if (FJob) {
    FJobs.WaitForRows(*FJob, INT32_MAX);
    Take();
  }
  if (FImage.IsNull() || Size.Width <= 0 || Size.Height <= 0) return;
  // A smooth reduction made once per picture and size, then plain copies; stretched by the
  // canvas while a drawing's rendering at this size is under way.
  const TPixelBuffer& Reduced = Fitted(Size);
  if (Reduced.IsNull()) return;
  Canvas.CopyRect(Dest, Reduced.View(), {0, 0, Reduced.Width(), Reduced.Height()});
}

std::unique_ptr<IPicture> TJobPictureSource::Open(const std::string& FileName, bool Wait) {
  auto Picture = std::make_unique<TJobPicture>(FJobs, FJobs.Want(FileName, Wait, FView));
  if (Picture->Failed()) throw Exception("cannot decode " + FileName);
  return Picture;
}

void TJobPictureSource::ReadAhead(const TStringList& Entries, TSize FitInto) {
  FJobs.ReadAhead(Entries, FitInto);
}

}  // namespace orvi
