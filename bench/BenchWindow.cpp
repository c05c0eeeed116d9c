/*
 * Paints the form into the off-screen image before RepaintNow returns, or does nothing while no
 * form is set.
 */
#include "BenchWindow.h"

#include <QPainter>

#include "viewer/MainUnit.h"

namespace orvi::bench {

BenchWindow::BenchWindow(int32_t W, int32_t H) : FSurface(W, H, QImage::Format_RGB32) {}

void BenchWindow::RepaintNow() {
  if (!FForm) return;
  QPainter Painter(&FSurface);
  FCanvas.BeginPaint(&Painter, Width(), Height());
  FForm->FormPaint();
  FCanvas.EndPaint();
}

}  // namespace orvi::bench
