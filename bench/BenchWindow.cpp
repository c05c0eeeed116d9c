#include "BenchWindow.h"

#include <QPainter>

#include "platform/qt/QtPicture.h"
#include "viewer/MainUnit.h"

namespace orvi::bench {

BenchWindow::BenchWindow(int32_t W, int32_t H, ReadAhead* Cache)
    : FSurface(W, H, QImage::Format_RGB32), FReadAhead(Cache) {}

void BenchWindow::RepaintNow() {
  if (!FForm) return;
  QPainter Painter(&FSurface);
  FCanvas.BeginPaint(&Painter, Width(), Height());
  FForm->FormPaint();
  FCanvas.EndPaint();
}

std::unique_ptr<IPicture> BenchWindow::CreatePicture() {
  return std::make_unique<QtPicture>(FReadAhead);
}

}  // namespace orvi::bench
