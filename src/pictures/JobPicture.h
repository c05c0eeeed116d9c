#pragma once

#include <memory>
#include <string>

#include "pictures/DrawingRender.h"
#include "pictures/FramePlayer.h"
#include "pictures/PictureJobs.h"
#include "viewer/Platform.h"

namespace orvi {

// A picture decoded by the jobs, whole or still decoding behind the window in its job.
class TJobPicture : public IPicture {
 public:
  TJobPicture(PictureJobs& Jobs, std::shared_ptr<TPictureJob> Job);
  ~TJobPicture() override;
  TJobPicture(const TJobPicture&) = delete;
  TJobPicture& operator=(const TJobPicture&) = delete;

  int32_t Width() const override;
  int32_t Height() const override;
  bool Update() override;
  bool Complete() const override { return !FJob; }
  bool Ready() const override;
  void ShowAt(TPoint Scroll, TSize Window) override;
  bool Failed() const override { return FFailed; }
  // The rows are finished for paint as they are decoded.
  void PrepareBitmap() override {}
  void DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) override;
  void DrawFitted(ICanvas& Canvas, const TRect& Dest) override;
  int32_t FrameDelay() const override { return FPlayer ? FPlayer->Delay() : -1; }
  bool NextFrame() override;
  void DecodeFrames(bool Ahead) override;

  const TPixelBuffer& Pixels() const { return FImage; }
  // The whole picture smoothly scaled to Size, made once and kept while Size stays. A drawing is
  // rendered at Size behind the window instead; until that rendering is there, this gives the
  // pixels at hand (the drawing at its own size, or at the size it was rendered at last), for the
  // canvas to stretch.
  const TPixelBuffer& Fitted(TSize Size);

 private:
  void Take();
  const TPixelBuffer& RenderedAt(TSize Size);
  void TakeRendering();
  // Waits for the rows down to Bottom; the pixels to draw from, none when there are none.
  TPixelView RowsTo(int64_t Bottom);

  PictureJobs& FJobs;
  std::shared_ptr<TPictureJob> FJob;
  TSize FSize;
  TPixelBuffer FImage;
  TPixelBuffer FFitted;
  std::shared_ptr<const IDrawing> FDrawing;
  // A moving picture's frames after the first; FImage is the one shown.
  std::unique_ptr<TFramePlayer> FPlayer;
  // A drawing's rendering at the size it is shown fitted at, while it is under way.
  std::unique_ptr<TDrawingRender> FRender;
  bool FFailed = false;
  // The window has heard that the part it shows is there; news not yet told by Update.
  bool FViewTold = false;
  bool FNews = false;
};

// The pictures the jobs decode, read ahead by them.
class TJobPictureSource : public IPictureSource {
 public:
  explicit TJobPictureSource(PictureJobs& Jobs) : FJobs(Jobs) {}
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override;
  void ShowNextAt(TPoint Scroll, TSize Window) override { FView = {Scroll, Window}; }
  void ReadAhead(const TStringList& Entries, TSize FitInto) override;

 private:
  PictureJobs& FJobs;
  TViewPart FView;
};

}  // namespace orvi
