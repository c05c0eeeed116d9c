#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/CommandLine.h"
#include "base/FileUri.h"
#include "platform/posix/DecoderProcess.h"
#include "platform/posix/FileAccess.h"
#include "platform/posix/PosixSystem.h"
#include "platform/qt/DisplayEnd.h"
#include "platform/qt/EndOnSignals.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtPictureHost.h"
#include "platform/qt/X11Display.h"

namespace {

// The status of a command line the viewer does not understand, as for any command.
constexpr int UsageError = 2;

// A Wayland compositor does not let a program place its own window or keep it on top, and no
// other platform of the toolkit has a desktop to show it on: the toolkit uses X11 whatever
// QT_QPA_PLATFORM says (a desktop sets it for every program), and there must be an X11 display
// to use. The toolkit would abort where it finds none; this says why in one line.
bool UseX11() {
  const std::string Problem = orvi::X11DisplayProblem();
  if (!Problem.empty()) {
    std::fprintf(stderr, "%s\n", Problem.c_str());
    return false;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

// The viewer's pixels are the screen's, at any scale the desktop asks for: a picture at actual
// size shows one of its pixels on each screen pixel, and the window's place and size, its edge
// bands, the wheel's step and the settings file count screen pixels. Qt's scaling would count them
// in larger pixels, and at a scale of 1.5 draw the picture's pixels unevenly, so it is turned off,
// and so are the factors a user may have set for Qt programs, which it would apply even then.
// Text is still sized for the desktop: the fonts are given in points, which Qt turns into pixels
// at the DPI the desktop gives (Xft.dpi). Returns how much larger the user's QT_SCALE_FACTOR asks
// text to be; per-screen factors are not carried over, as the desktops that set them also set
// Xft.dpi, which the text already follows.
double UseScreenPixels() {
  const double TextScale = orvi::TextScaleFactor(std::getenv("QT_SCALE_FACTOR"));
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  return TextScale;
}

// The picture named at start is decoded while the toolkit starts, which takes about as long.
void DecodeFirstPictureEarly(orvi::PictureJobs& Jobs, const orvi::TSystem& System,
                             const orvi::TStringList& Args) {
  if (Args.empty() || orvi::IsUri(Args[0])) return;
  try {
    const std::string Target = orvi::ResolveShortcut(System, Args[0]);
    if (!Target.empty()) Jobs.StartFirst(Target);
  } catch (const std::exception&) {
    // The open reads the shortcut again and reports whatever fails.
  }
}

// --help and --version: the text on standard output; a failure to write it all is no success.
int PrintAndEnd(const std::string& Text) {
  if (std::fputs(Text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return EXIT_SUCCESS;
  std::fprintf(stderr, "orvi: cannot write to standard output: %s\n", std::strerror(errno));
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the display is looked for: the options need none, and open no window.
  const orvi::TCommandLine Command = orvi::ReadCommandLine(
      orvi::TStringList(argv + (argc > 0 ? 1 : 0), argv + argc), orvi::FileExists);
  switch (Command.Action) {
    case orvi::TCommandLine::TAction::Help:
      return PrintAndEnd(orvi::UsageText());
    case orvi::TCommandLine::TAction::Version:
      return PrintAndEnd(orvi::VersionText());
    case orvi::TCommandLine::TAction::Refuse:
      std::fprintf(stderr, "%s\n", Command.Error.c_str());
      return UsageError;
    case orvi::TCommandLine::TAction::Open:
      break;
  }
  if (!UseX11()) return EXIT_FAILURE;
  // Set while this is the only thread, as the environment may not change under another's reads.
  const double TextScale = UseScreenPixels();
  // A name relative to the current folder keeps its folder, and so its catalogue. A URI that
  // names no file of this machine is no name in the current folder: the window says it cannot
  // open it.
  orvi::TStringList Args;
  if (Command.Picture && orvi::IsUri(*Command.Picture)) {
    Args.push_back(*Command.Picture);
  } else if (Command.Picture) {
    Args.push_back(orvi::AbsoluteFileName(*Command.Picture, orvi::CurrentFolder()));
    // Started while this is the only thread: the process takes the environment as it is now.
    orvi::StartDecoderFor(Args[0]);
  }
  // Any other process waits for the paint that shows the first picture, which releases it.
  orvi::HoldWaitingDecoders();
  // Qt takes the first thread that makes itself known to it for the main thread: this one, before
  // the first picture's decoder starts.
  QThread::currentThread();
  orvi::TPosixFileSystem Files;
  orvi::TPosixShortcutResolver Shortcuts;
  orvi::TPosixSettingsStore Settings;
  const orvi::TSystem System{Files, Shortcuts, Settings};
  orvi::TQtPictureHost Host;
  orvi::PictureJobs Jobs(System, Host);
  DecodeFirstPictureEarly(Jobs, System, Args);
  // Qt is given the program's name alone: the picture's name is no option of its own, even when
  // it looks like one (orvi -- -reverse).
  char FallbackName[] = "orvi";
  char* QtArgv[] = {argc > 0 ? argv[0] : FallbackName, nullptr};
  int QtArgc = 1;
  QGuiApplication App(QtArgc, QtArgv);
  if (TextScale != 1) {
    QGuiApplication::setFont(orvi::ScaledFont(QGuiApplication::font(), TextScale));
  }
  QGuiApplication::setApplicationName(QStringLiteral("Orvi"));
  int ExitCode = 0;
  {
    orvi::QtMainWindow Window(Jobs, System);
    Window.Create(Args);
    Window.BringOntoScreen();
    Window.show();
    // A signal to end and the end of the display end the viewer as a close does, settings
    // written.
    const orvi::EndOnSignals EndBySignal;
    const orvi::DisplayEnd EndWithDisplay([&] {
      Window.Destroy();
      Jobs.Stop();
    });
    // The event loop alone, without the accessibility bridge QGuiApplication::exec starts: the
    // window has no text or control for a screen reader, and the bridge's connection to the
    // session bus took milliseconds before the first paint; where there is no session bus, it
    // started one of its own, left running after the viewer ends.
    ExitCode = QCoreApplication::exec();
    Window.Destroy();
    // Whatever is still decoding is abandoned; both threads end before the toolkit does.
    Jobs.Stop();
  }
  return ExitCode;
}
