#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "viewer/Platform.h"

namespace orvi {
class PictureJobs;
}  // namespace orvi

namespace orvi::test {

// A picture of a given size that records how often it was prepared for painting and draws as
// a copy of its whole or part.
class FakePicture : public IPicture {
 public:
  FakePicture(int32_t W, int32_t H) : FWidth(W), FHeight(H) {}
  int32_t Width() const override { return Failed() ? 0 : FWidth; }
  int32_t Height() const override { return Failed() ? 0 : FHeight; }
  bool Update() override { return std::exchange(Changed, false); }
  bool Complete() const override { return Done; }
  bool Failed() const override { return Done && Damaged; }
  void PrepareBitmap() override { ++Prepared; }
  void DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) override;
  void DrawFitted(ICanvas& Canvas, const TRect& Dest) override;
  int Prepared = 0;
  // Set by a test to play a decode behind the window.
  bool Done = true;
  bool Damaged = false;
  bool Changed = false;

 private:
  int32_t FWidth;
  int32_t FHeight;
};

// The real decoders behind the viewer, every picture decoded whole before Open returns; what is
// read ahead is recorded.
class DecodingSource : public IPictureSource {
 public:
  DecodingSource();
  ~DecodingSource() override;
  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override;
  void ReadAhead(const TStringList& Entries, TSize FitInto) override;
  std::vector<TStringList> ReadAheadCalls;

 private:
  std::unique_ptr<PictureJobs> FJobs;
  std::unique_ptr<IPictureSource> FSource;
};

// Records every drawing call as one line of text.
class FakeCanvas : public ICanvas {
 public:
  TColor BrushColor() const override { return Brush; }
  void SetBrushColor(TColor Color) override { Brush = Color; }
  TColor BrushColorAsRGB() const override { return Brush & 0xFFFFFF; }
  void Clear() override;
  void CopyRect(const TRect& Dest, const TPixelView& Source, const TRect& SourceRect) override;
  void SetFontColor(TColor Color) override;
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) override;

  TColor Brush = clWhite;
  std::vector<std::string> Calls;
  std::vector<std::string> Texts;
};

// A window whose bounds, state and calls are plain data; pictures are decoded for real.
class FakeWindow : public IWindow {
 public:
  int32_t Left() const override { return Bounds.Left; }
  int32_t Top() const override { return Bounds.Top; }
  int32_t Width() const override { return Bounds.Right; }
  int32_t Height() const override { return Bounds.Bottom; }
  void SetLeft(int32_t Value) override;
  void SetTop(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  TWindowState WindowState() const override { return State; }
  void SetWindowState(TWindowState Value) override;
  void Minimize() override { Calls.push_back("Minimize"); }
  void SetCursor(TCursor Value) override { Cursor = Value; }
  void CaptureMouse() override { Calls.push_back("CaptureMouse"); }
  void RepaintNow() override;
  void Close() override { Calls.push_back("Close"); }
  TPoint PointerPos() const override { return Pointer; }
  TSize PrimaryScreenSize() const override { return Screen; }
  std::string ExecutablePath() const override { return Executable; }
  ICanvas& Canvas() override { return FCanvas; }
  void WatchFolder(const std::string& Name) override { Watched = Name; }
  void Post(std::function<void()> Task) override;
  void SetFrameTimer(int32_t Milliseconds) override { FrameTimer = Milliseconds; }

  // Waits for a task to be posted, then runs the tasks posted so far on the calling thread, as
  // the UI thread would. False when none came within a minute.
  bool RunPosted();

  // Left, Top, then Width and Height in Right and Bottom.
  TRect Bounds{0, 236, 673, 240};
  TWindowState State = TWindowState::wsNormal;
  TCursor Cursor = TCursor::crDefault;
  TPoint Pointer;
  TSize Screen{1920, 1080};
  // The settings file lies beside the executable, so each window gets a folder of its own.
  TempDir Folder;
  std::string Executable = Folder / "orvi";
  std::vector<std::string> Calls;
  FakeCanvas FCanvas;
  int Repaints = 0;
  // The frame timer set last; -1 when none waits.
  int32_t FrameTimer = -1;
  // The folder whose changes the window would report.
  std::string Watched;
  // Set to paint through this hook on every RepaintNow, as the real window does.
  std::function<void()> OnRepaint;
  DecodingSource Pictures;

 private:
  std::mutex FPostedLock;
  std::condition_variable FPostedChanged;
  std::vector<std::function<void()>> FPosted;
};

}  // namespace orvi::test
