#include "pictures/DrawingRender.h"

#include <exception>
#include <utility>

namespace orvi {

TDrawingRender::TDrawingRender(std::shared_ptr<const IDrawing> Drawing, TSize Size,
                               std::function<void()> Told)
    : FDrawing(std::move(Drawing)),
      FSize(Size),
      FThread([this, Told = std::move(Told)] { Run(Told); }) {}

TDrawingRender::~TDrawingRender() {
  // The drawing looks at the flag while it waits for its renderer, so this wait is short.
  FCancel.Raise();
  FThread.join();
}

bool TDrawingRender::Done() const {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FDone;
}

TPixelBuffer TDrawingRender::Take() {
  const std::lock_guard<std::mutex> Guard(FLock);
  return std::move(FPixels);
}

void TDrawingRender::Run(const std::function<void()>& Told) {
  TPixelBuffer Pixels;
  try {
    // On the heap, as the jobs' fitted copies: the picture memory is kept for decoded pictures.
    Pixels = FDrawing->Render(FSize, HeapPixels, FCancel);
  } catch (const std::exception&) {
    // Out of memory, or given up: no rendering, and the pixels at hand stay.
  }
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    FPixels = std::move(Pixels);
    FDone = true;
  }
  if (!FCancel.Raised()) Told();
}

}  // namespace orvi
