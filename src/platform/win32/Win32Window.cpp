#include "platform/win32/Win32Window.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win32/ErrorBox.h"
#include "platform/win32/WideText.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

constexpr wchar_t ClassName[] = L"OrviWindow";
// A picture decoded behind the window is done: posted by the worker, handled on the UI thread.
constexpr UINT PictureDoneMessage = WM_APP + 1;
// A failure inside a paint, reported once the paint is over.
constexpr UINT ReportMessage = WM_APP + 2;
// The watched folder's entries changed; the catalogue is read once they have settled
// (TFolderSettle), when the timer of this number fires.
constexpr UINT FolderChangedMessage = WM_APP + 3;
constexpr UINT_PTR FolderSettleTimer = 1;
// A moving picture's shown frame has stayed its time.
constexpr UINT_PTR FrameTimer = 2;
// The catalogue put off until the first picture is shown is read, after the paint that shows it.
constexpr UINT ReadCatalogueMessage = WM_APP + 4;
// A task posted to the UI thread; its LPARAM owns the task, made with new.
constexpr UINT TaskMessage = WM_APP + 5;
constexpr int IconResource = 1;

// A window of no width or height is lost to the mouse, and one larger than the desktop only
// costs memory: a size is kept between one pixel and what the screens can show together.
int32_t BoundedSize(int32_t Value, int DesktopSide) {
  return std::clamp(Value, 1, std::max(DesktopSide, 1));
}

TShiftState ToShift(WPARAM Keys) {
  TShiftState Shift = 0;
  if (Keys & MK_LBUTTON) Shift |= ssLeft;
  if (Keys & MK_RBUTTON) Shift |= ssRight;
  if (Keys & MK_MBUTTON) Shift |= ssMiddle;
  return Shift;
}

bool AnyButton(WPARAM Keys) {
  return Keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2);
}

TMouseButton ToButton(UINT Message, WPARAM W) {
  switch (Message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return TMouseButton::mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      return TMouseButton::mbMiddle;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
      return GET_XBUTTON_WPARAM(W) == XBUTTON2 ? TMouseButton::mbExtra2 : TMouseButton::mbExtra1;
    default:
      return TMouseButton::mbLeft;
  }
}

const wchar_t* ToShape(TCursor Cursor) {
  switch (Cursor) {
    case TCursor::crSizeN:
    case TCursor::crSizeS:
      return IDC_SIZENS;
    case TCursor::crSizeE:
    case TCursor::crSizeW:
      return IDC_SIZEWE;
    case TCursor::crSizeNE:
    case TCursor::crSizeSW:
      return IDC_SIZENESW;
    case TCursor::crSizeNW:
    case TCursor::crSizeSE:
      return IDC_SIZENWSE;
    default:
      return IDC_ARROW;
  }
}

void RegisterWindowClass(HINSTANCE Instance) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof(Class);
  // Double-clicks arrive as messages of their own, as the viewer's handlers want them. What the
  // viewer draws depends on the window's size (the scroll kept in range, the fitted picture
  // centred, the lines wrapped): a resize paints the whole window, not only what it uncovers.
  Class.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  Class.lpfnWndProc = DefWindowProcW;
  Class.hInstance = Instance;
  Class.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(IconResource));
  Class.hCursor = nullptr;
  Class.hbrBackground = nullptr;
  Class.lpszClassName = ClassName;
  RegisterClassExW(&Class);
}

}  // namespace

TWin32Window::TWin32Window(HINSTANCE Instance, PictureJobs& Jobs, const TSystem& System)
    : FJobs(Jobs), FPictures(Jobs), FForm(*this, FPictures, System) {
  RegisterWindowClass(Instance);
  FHandle = CreateWindowExW(WS_EX_TOPMOST | WS_EX_ACCEPTFILES, ClassName, L"Orvi",
                            WS_POPUP | WS_MINIMIZEBOX, 0, 236, 673, 240, nullptr, nullptr, Instance,
                            nullptr);
  if (!FHandle) throw Exception("Cannot make the window");
  SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  GetWindowRect(FHandle, &FShownBounds);
  const HWND Target = FHandle;
  FJobs.SetNotify([Target] { PostMessageW(Target, PictureDoneMessage, 0, 0); });
  FFolderWatch = std::make_unique<TWin32FolderWatch>(FHandle, FolderChangedMessage);
}

TWin32Window::~TWin32Window() {
  FJobs.SetNotify(nullptr);
  FFolderWatch.reset();
  SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  // Tasks posted after the message loop ended are let go of, not run.
  for (MSG Left; PeekMessageW(&Left, FHandle, TaskMessage, TaskMessage, PM_REMOVE);) {
    delete reinterpret_cast<std::function<void()>*>(Left.lParam);
  }
  DestroyWindow(FHandle);
}

void TWin32Window::Create(const TStringList& Args) {
  Guarded([&] { FForm.FormCreate(Args); });
}

void TWin32Window::BringOntoScreen() {
  const RECT Now = Bounds();
  if (MonitorFromRect(&Now, MONITOR_DEFAULTTONULL)) return;
  const TSize Screen = PrimaryScreenSize();
  const int64_t W = int64_t{Now.right} - Now.left;
  const int64_t H = int64_t{Now.bottom} - Now.top;
  SetWindowPos(FHandle, nullptr, HalfTowardZero(Screen.Width - W),
               HalfTowardZero(Screen.Height - H), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::Show() {
  ShowWindow(FHandle, SW_SHOW);
  UpdateWindow(FHandle);
}

void TWin32Window::Destroy() {
  try {
    FForm.FormDestroy();
  } catch (const std::exception&) {
    // The window is closed: there is nobody left to tell.
  }
}

void TWin32Window::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& Failure) {
    Report(Failure.what());
  }
}

void TWin32Window::Report(const std::string& Message) {
  // The box must answer the mouse: a capture left from the press would keep every click from it,
  // and the release it swallows would leave the button held in the viewer's eyes.
  ReleaseCapture();
  FForm.ReleaseButtons();
  // Cancel kills the program on the spot: nothing more runs, nothing is written.
  if (!ShowErrorBox(FHandle, Message)) std::_Exit(EXIT_FAILURE);
}

// A minimized window's own rectangle is its icon's, far off the screens: it counts with the
// bounds it was last shown with, as the settings written at the end keep them.
RECT TWin32Window::Bounds() const {
  if (IsIconic(FHandle)) return FShownBounds;
  RECT Rect{};
  GetWindowRect(FHandle, &Rect);
  return Rect;
}

int32_t TWin32Window::Width() const {
  const RECT Rect = Bounds();
  return Rect.right - Rect.left;
}

int32_t TWin32Window::Height() const {
  const RECT Rect = Bounds();
  return Rect.bottom - Rect.top;
}

void TWin32Window::Place(const RECT& Rect) {
  SetWindowPos(FHandle, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
               Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::SetLeft(int32_t Value) {
  SetWindowPos(FHandle, nullptr, Value, Top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::SetTop(int32_t Value) {
  SetWindowPos(FHandle, nullptr, Left(), Value, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::SetWidth(int32_t Value) {
  SetWindowPos(FHandle, nullptr, 0, 0, BoundedSize(Value, GetSystemMetrics(SM_CXVIRTUALSCREEN)),
               Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::SetHeight(int32_t Value) {
  SetWindowPos(FHandle, nullptr, 0, 0, Width(),
               BoundedSize(Value, GetSystemMetrics(SM_CYVIRTUALSCREEN)),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TWindowState TWin32Window::WindowState() const {
  if (IsIconic(FHandle)) return TWindowState::wsMinimized;
  if (IsZoomed(FHandle)) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TWin32Window::SetWindowState(TWindowState State) {
  if (State == TWindowState::wsNormal) return RestoreNormalBounds();
  if (State == WindowState()) return;
  if (!FNormalBounds) FNormalBounds = Bounds();
  ShowWindow(FHandle, State == TWindowState::wsMaximized ? SW_MAXIMIZE : SW_MINIMIZE);
}

// A maximized window that is moved or resized may have dropped the maximized state meanwhile;
// the normal view still returns to the bounds from before the maximize.
void TWin32Window::RestoreNormalBounds() {
  if (WindowState() != TWindowState::wsNormal) ShowWindow(FHandle, SW_RESTORE);
  if (FNormalBounds) Place(*FNormalBounds);
  FNormalBounds.reset();
}

void TWin32Window::SetCursor(TCursor Cursor) {
  if (Cursor == FCursor) return;
  FCursor = Cursor;
  ::SetCursor(LoadCursorW(nullptr, ToShape(Cursor)));
}

void TWin32Window::RepaintNow() {
  if (IsWindowVisible(FHandle)) {
    RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

void TWin32Window::SetFrameTimer(int32_t Milliseconds) {
  if (Milliseconds < 0) {
    KillTimer(FHandle, FrameTimer);
  } else {
    SetTimer(FHandle, FrameTimer, static_cast<UINT>(Milliseconds), nullptr);
  }
}

void TWin32Window::Post(std::function<void()> Task) {
  auto Owned = std::make_unique<std::function<void()>>(std::move(Task));
  // A window already gone takes no message: the task goes with it.
  if (PostMessageW(FHandle, TaskMessage, 0, reinterpret_cast<LPARAM>(Owned.get()))) {
    static_cast<void>(Owned.release());
  }
}

TPoint TWin32Window::PointerPos() const {
  POINT P{};
  GetCursorPos(&P);
  return {P.x, P.y};
}

TSize TWin32Window::PrimaryScreenSize() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::string TWin32Window::ExecutablePath() const {
  std::vector<wchar_t> Buffer(MAX_PATH);
  while (true) {
    const DWORD Length =
        GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0) return {};
    if (Length < Buffer.size()) return WideToUtf8(std::wstring_view(Buffer.data(), Length));
    Buffer.resize(Buffer.size() * 2);
  }
}

LRESULT CALLBACK TWin32Window::WindowProc(HWND Handle, UINT Message, WPARAM W, LPARAM L) {
  auto* Window = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Handle, GWLP_USERDATA));
  if (!Window) return DefWindowProcW(Handle, Message, W, L);
  return Window->OnMessage(Message, W, L);
}

LRESULT TWin32Window::OnMessage(UINT Message, WPARAM W, LPARAM L) {
  if (HandleMouse(Message, W, L))
    return Message == WM_XBUTTONDOWN || Message == WM_XBUTTONUP || Message == WM_XBUTTONDBLCLK;
  switch (Message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // The paint covers every pixel from its back buffer.
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(L) != HTCLIENT) break;
      ::SetCursor(LoadCursorW(nullptr, ToShape(FCursor)));
      return TRUE;
    case WM_WINDOWPOSCHANGED:
      if (!IsIconic(FHandle)) GetWindowRect(FHandle, &FShownBounds);
      break;
    case WM_CAPTURECHANGED:
      // Taken by another window or cancelled by the system (a dialog, a switch of windows): the
      // releases go elsewhere, so no button may stay held, or a plain move would drag on.
      if (reinterpret_cast<HWND>(L) != FHandle) FForm.ReleaseButtons();
      return 0;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(W));
      return 0;
    case WM_DPICHANGED:
      // The viewer counts screen pixels: the window keeps its size in them; only the text,
      // sized for the screen's DPI, is made anew at the next paint.
      InvalidateRect(FHandle, nullptr, FALSE);
      return 0;
    case PictureDoneMessage:
      Guarded([this] { FForm.PictureProgress(); });
      return 0;
    case ReadCatalogueMessage:
      Guarded([this] { FForm.ReadCatalogue(); });
      return 0;
    case FolderChangedMessage:
      SetTimer(FHandle, FolderSettleTimer,
               static_cast<UINT>(FFolderBurst.Changed(TFolderSettle::TClock::now()).count()),
               nullptr);
      return 0;
    case WM_TIMER:
      if (W == FrameTimer) {
        KillTimer(FHandle, FrameTimer);
        Guarded([this] { FForm.FrameDue(); });
        return 0;
      }
      if (W != FolderSettleTimer) break;
      KillTimer(FHandle, FolderSettleTimer);
      FFolderBurst.Read();
      Guarded([this] { FForm.FolderChanged(); });
      return 0;
    case WM_SIZE:
      if ((W == SIZE_MINIMIZED) != FMinimized) {
        FMinimized = W == SIZE_MINIMIZED;
        Guarded([this] { FForm.WindowStateChanged(); });
      }
      break;
    case ReportMessage:
      Report(std::exchange(FPendingReport, std::string()));
      return 0;
    case TaskMessage: {
      const std::unique_ptr<std::function<void()>> Task(
          reinterpret_cast<std::function<void()>*>(L));
      Guarded(*Task);
      return 0;
    }
    case WM_ENDSESSION:
      // The viewer agreed to the session's end (WM_QUERYENDSESSION, answered yes by default),
      // which ends the process as soon as this returns, before the message loop would end: the
      // settings are written now, as at a close, and nothing of the viewer runs after.
      if (W) {
        Destroy();
        TerminateProcess(GetCurrentProcess(), 0);
      }
      return 0;
    case WM_CLOSE:
      // Hidden, not destroyed: the settings written at the end still read its bounds.
      ShowWindow(FHandle, SW_HIDE);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FHandle, Message, W, L);
}

bool TWin32Window::HandleMouse(UINT Message, WPARAM W, LPARAM L) {
  const int32_t X = GET_X_LPARAM(L);
  const int32_t Y = GET_Y_LPARAM(L);
  switch (Message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      Guarded([&] { FForm.FormMouseDown(ToButton(Message, W), ToShift(W), X, Y); });
      return true;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
      Guarded([&] { FForm.FormMouseDown(ToButton(Message, W), ToShift(W) | ssDouble, X, Y); });
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      // Let go after the handler: the release counts for the chord it ends before the loss of
      // the mouse lets every button go.
      Guarded([&] { FForm.FormMouseUp(ToButton(Message, W), ToShift(W), X, Y); });
      if (!AnyButton(GET_KEYSTATE_WPARAM(W))) ReleaseCapture();
      return true;
    case WM_MOUSEMOVE:
      Guarded([&] { FForm.FormMouseMove(ToShift(W), X, Y); });
      return true;
    case WM_MOUSEWHEEL: {
      // The wheel's position comes in screen coordinates; the handlers take the window's.
      POINT At{X, Y};
      ScreenToClient(FHandle, &At);
      const int32_t Delta = GET_WHEEL_DELTA_WPARAM(W);
      Guarded([&] { FForm.FormMouseWheel(ToShift(GET_KEYSTATE_WPARAM(W)), Delta, {At.x, At.y}); });
      return true;
    }
    default:
      return false;
  }
}

void TWin32Window::Paint() {
  PAINTSTRUCT Paint{};
  const HDC Screen = BeginPaint(FHandle, &Paint);
  RECT Client{};
  GetClientRect(FHandle, &Client);
  try {
    FCanvas.Prepare(Client.right, Client.bottom, GetDpiForWindow(FHandle));
    FForm.FormPaint();
    GdiFlush();
    BitBlt(Screen, 0, 0, Client.right, Client.bottom, FCanvas.Dc(), 0, 0, SRCCOPY);
  } catch (const std::exception& Failure) {
    // No modal box inside a paint: report it once the paint is over.
    FPendingReport = Failure.what();
    PostMessageW(FHandle, ReportMessage, 0, 0);
  }
  EndPaint(FHandle, &Paint);
  if (!FPictureShown && FForm.PictureShown()) {
    FPictureShown = true;
    FJobs.Resume();
  }
  if (FForm.CatalogueToRead()) PostMessageW(FHandle, ReadCatalogueMessage, 0, 0);
}

void TWin32Window::DropFiles(HDROP Drop) {
  TStringList Names;
  const UINT Count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT I = 0; I < Count; ++I) {
    const UINT Length = DragQueryFileW(Drop, I, nullptr, 0);
    std::wstring Name(Length + 1, L'\0');
    DragQueryFileW(Drop, I, Name.data(), Length + 1);
    Name.resize(Length);
    Names.push_back(WideToUtf8(Name));
  }
  DragFinish(Drop);
  if (Names.empty()) return;
  Guarded([&] { FForm.FormDropFiles(Names); });
}

}  // namespace orvi
