#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <exception>

#include "platform/qt/AppIcon.h"
#include "platform/qt/QtMainWindow.h"

namespace {

// A Wayland compositor does not let a program place its own window or keep it on top.
void PreferX11() {
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// The picture named at start is decoded while the toolkit starts, which takes about as long.
void DecodeFirstPictureEarly(orvi::ReadAhead& Pictures, const orvi::TStringList& Args) {
  if (Args.empty()) return;
  try {
    const std::string Target = orvi::ResolveShortcut(Args[0]);
    if (!Target.empty()) Pictures.PrefetchFirst(Target);
  } catch (const std::exception&) {
    // The open reads the shortcut again and reports whatever fails.
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before Qt sees the command line, so every byte of the name reaches the viewer.
  orvi::TStringList Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Qt takes the first thread that makes itself known to it for the main thread: this one, before
  // the first picture's decoder starts.
  QThread::currentThread();
  orvi::ReadAhead Pictures;
  DecodeFirstPictureEarly(Pictures, Args);
  PreferX11();
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvi"));
  QApplication::setWindowIcon(orvi::AppIcon());
  int ExitCode = 0;
  {
    orvi::QtMainWindow Window(Pictures);
    Window.Create(Args);
    Window.show();
    ExitCode = QApplication::exec();
    Window.Destroy();
  }
  return ExitCode;
}
