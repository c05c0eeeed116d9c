// Times a viewer from its fork to its picture on the screen the way an outside observer polls
// for it: a small patch of the screen read with XGetImage at a steady pace, not the whole screen
// on each drawing (as firstpaint does). The patch is centred a quarter into the newest top-level
// window (a tenth would fall on the title bar or the bands of a viewer that frames its picture),
// followed as the window manager maps, moves and resizes it.
//   patchpaint RRGGBB -- command args...
// Prints the milliseconds from the fork to the window's map, then to the marker colour filling
// the patch, and ends the viewer with its process group.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "MarkerColour.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Near;

// The observer: a 33 x 33 patch, read about every 1.3 ms.
constexpr int PatchSide = 33;
constexpr long LookEveryNs = 1'300'000;
constexpr double GiveUpSeconds = 20;

// The top-level window the viewer mapped last, as the root window's children are reported.
class TNewestWindow {
 public:
  explicit TNewestWindow(Display* X) : FX(X) {
    XSelectInput(X, DefaultRootWindow(X), SubstructureNotifyMask);
    XSync(X, True);
  }

  // Takes the reports so far; true once a window has been mapped.
  bool Follow() {
    while (XPending(FX)) {
      XEvent Event;
      XNextEvent(FX, &Event);
      if (Event.type == MapNotify && !Event.xmap.override_redirect) {
        FWindow = Event.xmap.window;
        if (!FMappedAt) FMappedAt = Clock::now();
        Measure();
      } else if (Event.type == ConfigureNotify && Event.xconfigure.window == FWindow) {
        FX0 = Event.xconfigure.x;
        FY0 = Event.xconfigure.y;
        FWidth = Event.xconfigure.width;
        FHeight = Event.xconfigure.height;
      }
    }
    return FMappedAt.has_value();
  }

  std::optional<Clock::time_point> MappedAt() const { return FMappedAt; }
  int PatchLeft() const { return FX0 + FWidth / 4 - PatchSide / 2; }
  int PatchTop() const { return FY0 + FHeight / 4 - PatchSide / 2; }

 private:
  void Measure() {
    XWindowAttributes Attributes;
    if (!XGetWindowAttributes(FX, FWindow, &Attributes)) return;
    FX0 = Attributes.x;
    FY0 = Attributes.y;
    FWidth = Attributes.width;
    FHeight = Attributes.height;
  }

  Display* FX;
  Window FWindow = 0;
  int FX0 = 0, FY0 = 0, FWidth = 0, FHeight = 0;
  std::optional<Clock::time_point> FMappedAt;
};

// Whether every pixel of the patch has the marker colour; a patch off the screen has none.
bool PatchIs(Display* X, int Left, int Top, unsigned long Rgb) {
  const Screen* Screen = DefaultScreenOfDisplay(X);
  if (Left < 0 || Top < 0 || Left + PatchSide > Screen->width || Top + PatchSide > Screen->height) {
    return false;
  }
  XImage* Patch =
      XGetImage(X, DefaultRootWindow(X), Left, Top, PatchSide, PatchSide, AllPlanes, ZPixmap);
  if (!Patch) return false;
  bool All = true;
  for (int Y = 0; Y < PatchSide && All; ++Y) {
    for (int Xp = 0; Xp < PatchSide && All; ++Xp)
      All = Near(XGetPixel(Patch, Xp, Y) & 0xFFFFFF, Rgb);
  }
  XDestroyImage(Patch);
  return All;
}

// A window may go between its report and the look at it: such errors are no reason to end.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Ends the viewer's process group: asked first, then made to.
void EndGroup(pid_t Leader) {
  kill(-Leader, SIGTERM);
  for (int Look = 0; Look < 500; ++Look) {
    if (waitpid(Leader, nullptr, WNOHANG) == Leader) return;
    usleep(10000);
  }
  kill(-Leader, SIGKILL);
  waitpid(Leader, nullptr, 0);
}

double MillisecondsBetween(Clock::time_point Start, Clock::time_point End) {
  return std::chrono::duration<double, std::milli>(End - Start).count();
}

void SleepUntil(timespec& Next) {
  Next.tv_nsec += LookEveryNs;
  if (Next.tv_nsec >= 1'000'000'000) {
    Next.tv_nsec -= 1'000'000'000;
    ++Next.tv_sec;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Next, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: patchpaint RRGGBB -- command...\n");
    return 2;
  }
  const unsigned long Marker = std::strtoul(argv[1], nullptr, 16);
  Display* X = XOpenDisplay(nullptr);
  if (!X) return 3;
  XSetErrorHandler(IgnoreError);
  TNewestWindow Newest(X);
  const auto Start = Clock::now();
  const pid_t Child = fork();
  if (Child == 0) {
    setsid();
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int Result = 1;
  timespec Next{};
  clock_gettime(CLOCK_MONOTONIC, &Next);
  bool Ended = false;
  while (!Ended && MillisecondsBetween(Start, Clock::now()) < GiveUpSeconds * 1000) {
    if (Newest.Follow() && PatchIs(X, Newest.PatchLeft(), Newest.PatchTop(), Marker)) {
      std::printf("%.1f %.1f\n", MillisecondsBetween(Start, *Newest.MappedAt()),
                  MillisecondsBetween(Start, Clock::now()));
      Result = 0;
      break;
    }
    // A viewer that ended (or never started) shows nothing more.
    Ended = waitpid(Child, nullptr, WNOHANG) == Child;
    SleepUntil(Next);
  }
  if (Ended) {
    // What the viewer started may outlive it.
    kill(-Child, SIGKILL);
  } else {
    EndGroup(Child);
  }
  XCloseDisplay(X);
  return Result;
}
