#pragma once

#include <QImage>
#include <string>

#include "platform/qt/QtCanvas.h"
#include "viewer/Platform.h"

namespace orvi {
class TMainForm;
}  // namespace orvi

namespace orvi::bench {

// A window that paints into an off-screen image of its size, through the real Qt canvas.
class BenchWindow : public IWindow {
 public:
  BenchWindow(int32_t W, int32_t H);
  void SetForm(TMainForm* Form) { FForm = Form; }

  int32_t Left() const override { return 0; }
  int32_t Top() const override { return 0; }
  int32_t Width() const override { return FSurface.width(); }
  int32_t Height() const override { return FSurface.height(); }
  void SetLeft(int32_t) override {}
  void SetTop(int32_t) override {}
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  TWindowState WindowState() const override { return TWindowState::wsNormal; }
  void SetWindowState(TWindowState) override {}
  void Minimize() override {}
  void SetCursor(TCursor) override {}
  void CaptureMouse() override {}
  void RepaintNow() override;
  void Close() override {}
  TPoint PointerPos() const override { return Pointer; }
  TSize PrimaryScreenSize() const override { return {1920, 1080}; }
  std::string ExecutablePath() const override { return "/tmp/orvi-bench"; }
  ICanvas& Canvas() override { return FCanvas; }
  void WatchFolder(const std::string& /*Folder*/) override {}
  // Nothing is posted: the bench watches no folder.
  void Post(std::function<void()> /*Task*/) override {}
  void SetFrameTimer(int32_t /*Milliseconds*/) override {}

  TPoint Pointer;

 private:
  QImage FSurface;
  QtCanvas FCanvas;
  TMainForm* FForm = nullptr;
};

}  // namespace orvi::bench
