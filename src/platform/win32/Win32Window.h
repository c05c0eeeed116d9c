#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>

#include "pictures/JobPicture.h"
#include "platform/win32/Win32Canvas.h"
#include "platform/win32/Win32FolderWatch.h"
#include "viewer/FolderSettle.h"
#include "viewer/MainUnit.h"

namespace orvi {

// The frameless, top-most viewer window: hands every window message to the viewer's handlers and
// turns an escaped failure into the error box.
class TWin32Window : public IWindow {
 public:
  // Jobs must outlive the window and be stopped before it goes.
  TWin32Window(HINSTANCE Instance, PictureJobs& Jobs, const TSystem& System);
  ~TWin32Window() override;
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  // FormCreate with the command-line arguments after the program name.
  void Create(const TStringList& Args);
  // Brings a window that lies wholly outside every screen onto the primary one, centred.
  void BringOntoScreen();
  void Show();
  // FormDestroy at program end; a failure there is not reported.
  void Destroy();
  HWND Handle() const { return FHandle; }
  TMainForm& Form() { return FForm; }

  int32_t Left() const override { return Bounds().left; }
  int32_t Top() const override { return Bounds().top; }
  int32_t Width() const override;
  int32_t Height() const override;
  void SetLeft(int32_t Value) override;
  void SetTop(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  TWindowState WindowState() const override;
  void SetWindowState(TWindowState State) override;
  void Minimize() override { ShowWindow(FHandle, SW_MINIMIZE); }
  void SetCursor(TCursor Cursor) override;
  void CaptureMouse() override { SetCapture(FHandle); }
  void RepaintNow() override;
  void Close() override { PostMessageW(FHandle, WM_CLOSE, 0, 0); }
  TPoint PointerPos() const override;
  TSize PrimaryScreenSize() const override;
  std::string ExecutablePath() const override;
  ICanvas& Canvas() override { return FCanvas; }
  void WatchFolder(const std::string& Folder) override { FFolderWatch->Watch(Folder); }
  void Post(std::function<void()> Task) override;
  void SetFrameTimer(int32_t Milliseconds) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND Handle, UINT Message, WPARAM W, LPARAM L);
  LRESULT OnMessage(UINT Message, WPARAM W, LPARAM L);
  bool HandleMouse(UINT Message, WPARAM W, LPARAM L);
  void Paint();
  void DropFiles(HDROP Drop);
  void Guarded(const std::function<void()>& Handler);
  void Report(const std::string& Message);
  RECT Bounds() const;
  void Place(const RECT& Bounds);
  void RestoreNormalBounds();

  PictureJobs& FJobs;
  TJobPictureSource FPictures;
  TWin32Canvas FCanvas;
  TMainForm FForm;
  HWND FHandle = nullptr;
  // Made once the window is there, to which it posts.
  std::unique_ptr<TWin32FolderWatch> FFolderWatch;
  // When the burst of changes it told of is to be read.
  TFolderSettle FFolderBurst;
  // A paint has shown the picture the window opened with (or its failure).
  bool FPictureShown = false;
  TCursor FCursor = TCursor::crDefault;
  // The bounds the window was last shown with, kept while it is minimized.
  RECT FShownBounds{};
  // The window is minimised, as its last WM_SIZE told.
  bool FMinimized = false;
  // The bounds the window had before it was maximized, kept until the normal view returns.
  std::optional<RECT> FNormalBounds;
  // A failure in a paint, reported once the paint is over.
  std::string FPendingReport;
};

}  // namespace orvi
