#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pictures/PictureDecoder.h"

namespace orvi {

// A drawing rendered at one size on a thread of its own, so that the window goes on while it
// renders. Let go of before it is done, the rendering is given up.
class TDrawingRender {
 public:
  // Told is called on the rendering's thread once the rendering is done, unless it was given up.
  TDrawingRender(std::shared_ptr<const IDrawing> Drawing, TSize Size, std::function<void()> Told);
  ~TDrawingRender();
  TDrawingRender(const TDrawingRender&) = delete;
  TDrawingRender& operator=(const TDrawingRender&) = delete;

  TSize Size() const { return FSize; }
  // Whether the rendering is done; its pixels may then be taken.
  bool Done() const;
  // The rendering once done: the whole drawing filling Size, or a null buffer when it could not
  // be rendered.
  TPixelBuffer Take();

 private:
  void Run(const std::function<void()>& Told);

  const std::shared_ptr<const IDrawing> FDrawing;
  const TSize FSize;
  TCancel FCancel;
  mutable std::mutex FLock;
  bool FDone = false;
  TPixelBuffer FPixels;
  // Started last, once everything it works with is there.
  std::thread FThread;
};

}  // namespace orvi
