#pragma once

#include <QDropEvent>
#include <QRasterWindow>
#include <QTimer>
#include <functional>
#include <optional>

#include "pictures/JobPicture.h"
#include "pictures/PictureJobs.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtFolderWatch.h"
#include "viewer/MainUnit.h"

namespace orvi {

// The frameless, top-most viewer window: hands every Qt event to the viewer's handlers and
// turns an escaped failure into the error box. A plain raster window, not a widget: showing a
// widget starts the accessibility bridge's session-bus connection, some milliseconds before the
// first picture, and the widget library takes some more to load; the error box, the only
// widget, is shown by a program of its own.
class QtMainWindow : public QRasterWindow, public IWindow {
 public:
  // Jobs is started before the window, so that the first picture may be decoded while the
  // toolkit starts; it must outlive the window and be stopped before the window goes. System is
  // what the viewer is given of the operating system.
  QtMainWindow(PictureJobs& Jobs, const TSystem& System);
  ~QtMainWindow() override;

  // FormCreate with the command-line arguments after the program name.
  void Create(const TStringList& Args);
  // Brings a window that lies wholly outside every screen onto the primary one, centred; a
  // window that shows at least one pixel stays where it is.
  void BringOntoScreen();
  // FormDestroy at program end; a failure there is not reported.
  void Destroy();
  TMainForm& Form() { return FForm; }

  int32_t Left() const override { return x(); }
  int32_t Top() const override { return y(); }
  int32_t Width() const override { return width(); }
  int32_t Height() const override { return height(); }
  void SetLeft(int32_t Value) override;
  void SetTop(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  TWindowState WindowState() const override;
  void SetWindowState(TWindowState State) override;
  void Minimize() override { showMinimized(); }
  void SetCursor(TCursor Cursor) override;
  void CaptureMouse() override { setMouseGrabEnabled(true); }
  void RepaintNow() override;
  void Close() override { close(); }
  TPoint PointerPos() const override;
  TSize PrimaryScreenSize() const override;
  std::string ExecutablePath() const override;
  ICanvas& Canvas() override { return FCanvas; }
  void WatchFolder(const std::string& Folder) override { FFolderWatch.Watch(Folder); }
  void Post(std::function<void()> Task) override;
  void SetFrameTimer(int32_t Milliseconds) override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void Guarded(const std::function<void()>& Handler);
  void Report(const std::string& Message);
  void RestoreNormalBounds();
  void DragEnter(QDragMoveEvent& Event);
  void Drop(QDropEvent& Event);

  PictureJobs& FJobs;
  TJobPictureSource FPictures;
  QtCanvas FCanvas;
  // A paint has shown the picture the window opened with (or its failure).
  bool FPictureShown = false;
  QtFolderWatch FFolderWatch;
  QTimer FFrameTimer;
  TMainForm FForm;
  TCursor FCursor = TCursor::crDefault;
  // The bounds the window had before it was maximized, kept until the normal view returns.
  std::optional<QRect> FNormalBounds;
};

}  // namespace orvi
