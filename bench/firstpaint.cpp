// Times a viewer from an event to the moment its picture is on the screen, read from the X
// server: starts the command (or, with --step, sends the step once the first picture shows) and
// looks at the screen each time the X server reports something drawn, until at least MinPixels
// pixels have the picture's marker colour.
//   firstpaint RRGGBB MinPixels [--quiet] [--step RRGGBB "xdotool args" INPUT] -- command args...
// The step is sent a moment after the first picture shows, or with --quiet once the viewer and its
// decoder processes have used no processor time for a quarter of a second: its read-ahead is done.
// The step's xdotool arguments prepare it, untimed (focus, pointer); %PID in them stands for the
// viewer's process id. INPUT is then sent through the XTEST extension, timed from the moment it
// is sent: words press:N, release:N, click:N for mouse buttons and key:NAME for keys. Prints the
// milliseconds (open, then step), then the peak resident memory in megabytes of the viewer and
// of the decoder processes it started (the most they held at once), and ends the viewer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MarkerColour.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Near;

// The screen read through shared memory: a plain XGetImage of the whole screen keeps the
// single-threaded X server busy for about 60 ms, stalling the viewer under test meanwhile.
class TScreen {
 public:
  explicit TScreen(Display* X) : FX(X), FRoot(DefaultRootWindow(X)) {
    XWindowAttributes Attributes;
    XGetWindowAttributes(X, FRoot, &Attributes);
    FImage = XShmCreateImage(X, Attributes.visual, Attributes.depth, ZPixmap, nullptr, &FShm,
                             Attributes.width, Attributes.height);
    FShm.shmid = shmget(IPC_PRIVATE, FImage->bytes_per_line * FImage->height, IPC_CREAT | 0600);
    FShm.shmaddr = FImage->data = static_cast<char*>(shmat(FShm.shmid, nullptr, 0));
    FShm.readOnly = False;
    XShmAttach(X, &FShm);
    XSync(X, False);
    shmctl(FShm.shmid, IPC_RMID, nullptr);
  }
  ~TScreen() {
    XShmDetach(FX, &FShm);
    XDestroyImage(FImage);
    shmdt(FShm.shmaddr);
  }
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  // A screen of 32-bit pixels, as the virtual displays here have, read directly.
  bool Usable() const { return FImage && FImage->bits_per_pixel == 32; }

  long CountColour(unsigned long Rgb) {
    if (!XShmGetImage(FX, FRoot, FImage, 0, 0, AllPlanes)) return 0;
    long Count = 0;
    for (int Y = 0; Y < FImage->height; Y += 2) {
      const auto* Row =
          reinterpret_cast<const uint32_t*>(FImage->data + Y * FImage->bytes_per_line);
      for (int Xp = 0; Xp < FImage->width; Xp += 2) {
        if (Near(Row[Xp] & 0xFFFFFF, Rgb)) ++Count;
      }
    }
    return Count * 4;
  }

 private:
  Display* FX;
  Window FRoot;
  XShmSegmentInfo FShm{};
  XImage* FImage = nullptr;
};

// The most resident memory the process has had, from the kernel's record of it.
double PeakMegabytes(pid_t Process) {
  std::ifstream Record("/proc/" + std::to_string(Process) + "/status");
  for (std::string Line; std::getline(Record, Line);) {
    if (Line.rfind("VmHWM:", 0) == 0) return std::strtod(Line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

// A viewer may decode in processes of its own: their memory counts with the viewer's. Looked at
// between the probe's looks; the most that the children alive at one look held together.
class TChildPeaks {
 public:
  explicit TChildPeaks(pid_t Viewer) : FViewer(Viewer) {}
  void Look() {
    std::map<pid_t, double> Alive;
    const std::string Tasks = "/proc/" + std::to_string(FViewer) + "/task";
    std::error_code Error;
    for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
      std::ifstream Children(Task.path() / "children");
      for (pid_t Child = 0; Children >> Child;) {
        FPeaks[Child] = std::max(FPeaks[Child], PeakMegabytes(Child));
        Alive[Child] = FPeaks[Child];
      }
    }
    double Together = 0;
    for (const auto& [Child, Peak] : Alive) Together += Peak;
    FMost = std::max(FMost, Together);
  }
  double Most() const { return FMost; }

 private:
  pid_t FViewer;
  std::map<pid_t, double> FPeaks;
  double FMost = 0;
};

// What the X server reports drawn anywhere on the screen. The probe sleeps until something is
// drawn and only then reads the screen: polling it would take a processor and the X server from
// the viewer under test, and would only see a paint at the next look.
class TDamageWatch {
 public:
  explicit TDamageWatch(Display* X) : FX(X) {
    int Error = 0;
    if (XDamageQueryExtension(X, &FEventBase, &Error)) {
      FDamage = XDamageCreate(X, DefaultRootWindow(X), XDamageReportNonEmpty);
    }
  }
  ~TDamageWatch() {
    if (FDamage) XDamageDestroy(FX, FDamage);
  }
  TDamageWatch(const TDamageWatch&) = delete;
  TDamageWatch& operator=(const TDamageWatch&) = delete;

  bool Usable() const { return FDamage != 0; }

  // Whatever was drawn so far is not waited for.
  void Forget() {
    XDamageSubtract(FX, FDamage, None, None);
    XSync(FX, False);
    Drawn();
  }

  // Waits until something is drawn or End passes, looking at the children's memory meanwhile.
  // Returns when the drawing was told; the damage is taken back, so the next drawing is told anew.
  std::optional<Clock::time_point> Wait(Clock::time_point End, TChildPeaks& Children) {
    while (Clock::now() < End) {
      if (Drawn()) {
        const auto When = Clock::now();
        XDamageSubtract(FX, FDamage, None, None);
        return When;
      }
      Children.Look();
      pollfd Connection{ConnectionNumber(FX), POLLIN, 0};
      poll(&Connection, 1, 4);
    }
    return std::nullopt;
  }

 private:
  bool Drawn() {
    bool Any = false;
    while (XPending(FX)) {
      XEvent Event;
      XNextEvent(FX, &Event);
      if (Event.type == FEventBase + XDamageNotify) Any = true;
    }
    return Any;
  }

  Display* FX;
  int FEventBase = 0;
  Damage FDamage = 0;
};

// The processor time the process's threads have used, in clock ticks.
unsigned long long TicksOf(pid_t Process) {
  unsigned long long Ticks = 0;
  std::error_code Error;
  const std::string Tasks = "/proc/" + std::to_string(Process) + "/task";
  for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
    std::ifstream Record(Task.path() / "stat");
    std::string Stat;
    std::getline(Record, Stat);
    const size_t NameEnd = Stat.rfind(')');
    if (NameEnd == std::string::npos) continue;
    // After the name: state and ten other fields, then user and system time.
    std::istringstream Fields(Stat.substr(NameEnd + 2));
    std::string Skipped;
    for (int Field = 0; Field < 11; ++Field) Fields >> Skipped;
    unsigned long long User = 0, System = 0;
    Fields >> User >> System;
    Ticks += User + System;
  }
  return Ticks;
}

// The viewer's ticks and those of the processes it started.
unsigned long long FamilyTicks(pid_t Viewer) {
  unsigned long long Ticks = TicksOf(Viewer);
  std::error_code Error;
  const std::string Tasks = "/proc/" + std::to_string(Viewer) + "/task";
  for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
    std::ifstream Children(Task.path() / "children");
    for (pid_t Child = 0; Children >> Child;) Ticks += TicksOf(Child);
  }
  return Ticks;
}

// Waits until the viewer's family has used no processor time for 25 looks 10 ms apart (a busy
// thread uses a tick each 10 ms); false if that has not happened within 20 seconds.
bool WaitUntilQuiet(pid_t Viewer, TChildPeaks& Children) {
  const auto End = Clock::now() + std::chrono::seconds(20);
  unsigned long long Before = FamilyTicks(Viewer);
  for (int StillLooks = 0; StillLooks < 25;) {
    if (Clock::now() >= End) return false;
    usleep(10000);
    Children.Look();
    const unsigned long long Ticks = FamilyTicks(Viewer);
    StillLooks = Ticks == Before ? StillLooks + 1 : 0;
    Before = Ticks;
  }
  return true;
}

// Waits for the colour; the time it was first seen is the time the drawing that showed it was told.
std::optional<Clock::time_point> WaitFor(TScreen& Screen, TDamageWatch& Damage, unsigned long Rgb,
                                         long MinPixels, double TimeoutSeconds,
                                         TChildPeaks& Children) {
  const auto End = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(TimeoutSeconds));
  while (const auto Drawn = Damage.Wait(End, Children)) {
    if (Screen.CountColour(Rgb) >= MinPixels) return Drawn;
  }
  return std::nullopt;
}

double MillisecondsBetween(Clock::time_point Start, Clock::time_point End) {
  return std::chrono::duration<double, std::milli>(End - Start).count();
}

// Sends the step's input words, as a user's hand would, in one go.
bool SendInput(Display* X, const std::string& Input) {
  std::istringstream Words(Input);
  for (std::string Word; Words >> Word;) {
    const size_t Colon = Word.find(':');
    if (Colon == std::string::npos) return false;
    const std::string Kind = Word.substr(0, Colon);
    const std::string What = Word.substr(Colon + 1);
    if (Kind == "key") {
      const KeyCode Code = XKeysymToKeycode(X, XStringToKeysym(What.c_str()));
      if (Code == 0) return false;
      XTestFakeKeyEvent(X, Code, True, CurrentTime);
      XTestFakeKeyEvent(X, Code, False, CurrentTime);
      continue;
    }
    const bool Press = Kind == "press" || Kind == "click";
    const bool Release = Kind == "release" || Kind == "click";
    if (!Press && !Release) return false;
    const auto Button = static_cast<unsigned>(std::strtoul(What.c_str(), nullptr, 10));
    if (Press) XTestFakeButtonEvent(X, Button, True, CurrentTime);
    if (Release) XTestFakeButtonEvent(X, Button, False, CurrentTime);
  }
  XFlush(X);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: firstpaint RRGGBB MinPixels [--quiet] [--step RRGGBB ARGS] -- command...\n");
    return 2;
  }
  const unsigned long Marker = std::strtoul(argv[1], nullptr, 16);
  const long MinPixels = std::strtol(argv[2], nullptr, 10);
  int Next = 3;
  const bool Quiet = std::string(argv[Next]) == "--quiet";
  if (Quiet) ++Next;
  unsigned long StepMarker = 0;
  std::string StepCommand;
  std::string StepInput;
  if (std::string(argv[Next]) == "--step" && argc > Next + 4) {
    StepMarker = std::strtoul(argv[Next + 1], nullptr, 16);
    StepCommand = std::string("xdotool ") + argv[Next + 2];
    StepInput = argv[Next + 3];
    Next += 4;
  }
  if (std::string(argv[Next]) != "--") return 2;
  Display* X = XOpenDisplay(nullptr);
  int Ignored = 0;
  if (!X || !XShmQueryExtension(X) ||
      !XTestQueryExtension(X, &Ignored, &Ignored, &Ignored, &Ignored)) {
    return 3;
  }
  auto Grab = std::make_unique<TScreen>(X);
  TScreen& Screen = *Grab;
  auto Watch = std::make_unique<TDamageWatch>(X);
  TDamageWatch& Damage = *Watch;
  if (!Screen.Usable() || !Damage.Usable()) return 3;
  Damage.Forget();
  const auto Start = Clock::now();
  const pid_t Child = fork();
  if (Child == 0) {
    execvp(argv[Next + 1], argv + Next + 1);
    _exit(127);
  }
  int Result = 1;
  TChildPeaks Children(Child);
  if (const auto Shown = WaitFor(Screen, Damage, Marker, MinPixels, 20, Children)) {
    std::printf("%.1f", MillisecondsBetween(Start, *Shown));
    Result = 0;
    if (!StepCommand.empty()) {
      // The viewer settles (its read-ahead starts) before the step, as between a user's looks.
      for (int Look = 0; Look < 75; ++Look) {
        Children.Look();
        usleep(4000);
      }
      if (Quiet && !WaitUntilQuiet(Child, Children)) Result = 1;
      const std::string Pid = std::to_string(Child);
      for (size_t At = StepCommand.find("%PID"); At != std::string::npos;
           At = StepCommand.find("%PID")) {
        StepCommand.replace(At, 4, Pid);
      }
      if (std::system(StepCommand.c_str()) != 0) Result = 1;
      Damage.Forget();
      const auto Sent = Clock::now();
      const auto Stepped = Result == 0 && SendInput(X, StepInput)
                               ? WaitFor(Screen, Damage, StepMarker, MinPixels, 20, Children)
                               : std::nullopt;
      if (Stepped) {
        std::printf(" %.1f", MillisecondsBetween(Sent, *Stepped));
      } else {
        Result = 1;
      }
    }
    std::printf(" %.1f\n", PeakMegabytes(Child) + Children.Most());
  }
  kill(Child, SIGTERM);
  waitpid(Child, nullptr, 0);
  Watch.reset();
  Grab.reset();
  XCloseDisplay(X);
  return Result;
}
