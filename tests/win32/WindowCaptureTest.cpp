#include <windowsx.h>

#include "Win32Files.h"
#include "platform/win32/Win32PictureHost.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"

namespace orvi::test {
namespace {

// The viewer's window, never shown, fed its mouse messages directly; a second window of the same
// thread can take the mouse from it as another program's window would.
class WindowCaptureTest : public ComTest {
 protected:
  WindowCaptureTest() {
    Other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
  }
  ~WindowCaptureTest() override {
    ReleaseCapture();
    DestroyWindow(Other);
    Jobs.Stop();
  }

  void Send(UINT Message, WPARAM Keys, int X = 20, int Y = 20) {
    SendMessageW(Window.Handle(), Message, Keys, MAKELPARAM(X, Y));
  }

  TWin32FileSystem Files;
  TShellLinkResolver Shortcuts;
  TWin32SettingsStore Settings;
  TSystem System{Files, Shortcuts, Settings};
  TWin32PictureHost Host;
  PictureJobs Jobs{System, Host};
  TWin32Window Window{GetModuleHandleW(nullptr), Jobs, System};
  HWND Other = nullptr;
};

// Taken by another window, or cancelled as the system does when a dialog comes up: the release
// goes elsewhere, so no button may count as held, or a later plain move would drag the window.
struct TLossCase {
  const char* Name;
  void (*Take)(HWND Window, HWND Other);
};

class CaptureLossTest : public WindowCaptureTest,
                        public ::testing::WithParamInterface<TLossCase> {};

TEST_P(CaptureLossTest, ButtonsAreLetGo) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON);
  ASSERT_EQ(GetCapture(), Window.Handle());
  GetParam().Take(Window.Handle(), Other);
  EXPECT_FALSE(Window.Form().LeftDown);
  const RECT Before = {Window.Left(), Window.Top(), Window.Width(), Window.Height()};
  Send(WM_MOUSEMOVE, 0, 60, 60);
  EXPECT_EQ(Window.Left(), Before.left);
  EXPECT_EQ(Window.Top(), Before.top);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureLossTest,
    ::testing::Values(TLossCase{"TakenByOther", [](HWND, HWND Other) { SetCapture(Other); }},
                      TLossCase{
                          "Cancelled",
                          [](HWND Window, HWND) { SendMessageW(Window, WM_CANCELMODE, 0, 0); }},
                      TLossCase{"Released", [](HWND, HWND) { ReleaseCapture(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The mouse stays the window's until the last button is let go, and the chord still counts.
TEST_F(WindowCaptureTest, HeldUntilTheLastButtonIsLetGo) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON);
  Send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON);
  Send(WM_RBUTTONUP, MK_LBUTTON);
  EXPECT_EQ(GetCapture(), Window.Handle());
  EXPECT_TRUE(Window.Form().ShowInfo);
  Send(WM_LBUTTONUP, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(Window.Form().LeftDown);
}

}  // namespace
}  // namespace orvi::test
