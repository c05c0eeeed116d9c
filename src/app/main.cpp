#include <QApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/FileAccess.h"
#include "platform/qt/AppIcon.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/X11Display.h"

namespace {

// A Wayland compositor does not let a program place its own window or keep it on top: unless
// told otherwise, the toolkit is to use X11, and there must be an X11 display to use.
bool UseX11() {
  if (std::getenv("QT_QPA_PLATFORM")) return true;
  if (!orvi::X11DisplayReachable()) return false;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

// The picture named at start is decoded while the toolkit starts, which takes about as long.
void DecodeFirstPictureEarly(orvi::PictureJobs& Jobs, const orvi::TStringList& Args) {
  if (Args.empty()) return;
  try {
    const std::string Target = orvi::ResolveShortcut(Args[0]);
    if (!Target.empty()) Jobs.StartFirst(Target);
  } catch (const std::exception&) {
    // The open reads the shortcut again and reports whatever fails.
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!UseX11()) {
    std::fputs(orvi::NoDisplayMessage, stderr);
    return EXIT_FAILURE;
  }
  // Taken before Qt sees the command line, so every byte of the name reaches the viewer.
  orvi::TStringList Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A name relative to the current folder keeps its folder, and so its catalogue.
  if (!Args.empty()) Args[0] = orvi::AbsoluteFileName(Args[0], orvi::CurrentFolder());
  // Qt takes the first thread that makes itself known to it for the main thread: this one, before
  // the first picture's decoder starts.
  QThread::currentThread();
  orvi::PictureJobs Jobs;
  DecodeFirstPictureEarly(Jobs, Args);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvi"));
  QApplication::setWindowIcon(orvi::AppIcon());
  int ExitCode = 0;
  {
    orvi::QtMainWindow Window(Jobs);
    Window.Create(Args);
    Window.BringOntoScreen();
    Window.show();
    ExitCode = QApplication::exec();
    Window.Destroy();
    // Whatever is still decoding is abandoned; both threads end before the toolkit does.
    Jobs.Stop();
  }
  return ExitCode;
}
