/*
 * Stands in for the window, canvas and picture in tests by writing calls down as text that a test
 * can compare. Picture drawing ends in FakeCanvas::CopyRect, so a paint leaves its rectangles in
 * the canvas's Calls. DecodingSource passes opening on to the real decoders, while posted tasks
 * wait in a locked queue until RunPosted takes them.
 */
#include "support/FakeWindow.h"

#include <algorithm>
#include <chrono>

#include "pictures/JobPicture.h"
#include "pictures/PictureJobs.h"
#include "support/HostSystem.h"
#include "support/ObservedJobs.h"

namespace orvi::test {
namespace {

std::string RectText(const TRect& R) {
  return "(" + std::to_string(R.Left) + "," + std::to_string(R.Top) + "," +
         std::to_string(R.Right) + "," + std::to_string(R.Bottom) + ")";
}

}  // namespace

void FakeCanvas::Clear() { Calls.push_back("Clear"); }

// The source rectangle takes its size from Dest, so the copy is never stretched.
void FakePicture::DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) {
  Canvas.CopyRect(
      Dest, {},
      {From.X, From.Y, From.X + (Dest.Right - Dest.Left), From.Y + (Dest.Bottom - Dest.Top)});
}

void FakePicture::DrawFitted(ICanvas& Canvas, const TRect& Dest) {
  Canvas.CopyRect(Dest, {}, {0, 0, FWidth, FHeight});
}

DecodingSource::DecodingSource()
    : FJobs(std::make_unique<PictureJobs>(HostSystem(), PictureHost())),
      FSource(std::make_unique<TJobPictureSource>(*FJobs)) {}

// Defined here because the header only forward-declares PictureJobs, and deleting it needs the
// complete type.
DecodingSource::~DecodingSource() = default;

std::unique_ptr<IPicture> DecodingSource::Open(const std::string& FileName, bool) {
  // The caller's Wait is ignored, so a test never meets a half-decoded picture.
  return FSource->Open(FileName, true);
}

void DecodingSource::ReadAhead(const TStringList& Entries, TSize) {
  ReadAheadCalls.push_back(Entries);
}

void FakeCanvas::CopyRect(const TRect& Dest, const TPixelView&, const TRect& SourceRect) {
  Calls.push_back("CopyRect " + RectText(Dest) + " from " + RectText(SourceRect));
}

void FakeCanvas::SetFontColor(TColor Color) {
  Calls.push_back(Color == clWhite ? "Font white" : Color == clBlack ? "Font black" : "Font ?");
}

void FakeCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  // The text itself goes to Texts, in the same order as the "Text" lines in Calls.
  Calls.push_back("Text " + RectText(Rect) + " at " + std::to_string(X) + "," + std::to_string(Y));
  Texts.push_back(Text);
}

void FakeWindow::SetLeft(int32_t Value) {
  Bounds.Left = Value;
  Calls.push_back("Left=" + std::to_string(Value));
}

void FakeWindow::SetTop(int32_t Value) {
  Bounds.Top = Value;
  Calls.push_back("Top=" + std::to_string(Value));
}

void FakeWindow::SetWidth(int32_t Value) {
  // Bounds.Right holds the width, not an edge; -5 is stored and recorded as 0.
  Bounds.Right = std::max(Value, 0);
  Calls.push_back("Width=" + std::to_string(Bounds.Right));
}

void FakeWindow::SetHeight(int32_t Value) {
  Bounds.Bottom = std::max(Value, 0);
  Calls.push_back("Height=" + std::to_string(Bounds.Bottom));
}

void FakeWindow::SetWindowState(TWindowState Value) {
  State = Value;
  Calls.push_back(Value == TWindowState::wsMaximized ? "Maximize" : "Normal");
}

void FakeWindow::Post(std::function<void()> Task) {
  {
    const std::lock_guard<std::mutex> Guard(FPostedLock);
    FPosted.push_back(std::move(Task));
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  FPostedChanged.notify_all();
}

bool FakeWindow::RunPosted() {
  std::vector<std::function<void()>> Tasks;
  {
    std::unique_lock<std::mutex> Guard(FPostedLock);
    // Generous: a folder is listed in milliseconds, also on a loaded machine.
    if (!FPostedChanged.wait_for(Guard, std::chrono::minutes(1),
                                 [this] { return !FPosted.empty(); })) {
      return false;
    }
    // Taken out under the lock but run without it, so a task may itself call Post; what it posts
    // stays for the next RunPosted.
    Tasks.swap(FPosted);
  }
  for (const auto& Task : Tasks) Task();
  return true;
}

void FakeWindow::RepaintNow() {
  ++Repaints;
  Calls.push_back("Repaint");
  if (OnRepaint) OnRepaint();
}

}  // namespace orvi::test
