#include "platform/qt/DisplayEnd.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "base/Types.h"

namespace orvi {
namespace {

// How the toolkit's warnings of a broken X connection begin, both the XCB one and Xlib's.
constexpr const char* BrokenConnection = "The X11 connection broke";

QtMessageHandler PreviousHandler = nullptr;
std::function<void()> EndingTask;

bool OnUiThread() {
  const QCoreApplication* App = QCoreApplication::instance();
  return App && QThread::currentThread() == App->thread();
}

void Handle(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  PreviousHandler(Type, Context, Message);
  if (Type != QtWarningMsg || !Message.startsWith(QLatin1String(BrokenConnection)) ||
      !OnUiThread() || !EndingTask) {
    return;
  }
  std::exchange(EndingTask, nullptr)();
  std::_Exit(EXIT_SUCCESS);
}

// A handler that does nothing: unlike an ignored signal, it is not passed on to the programs
// the viewer starts.
void Unnoticed(int /*Signal*/) {}

}  // namespace

DisplayEnd::DisplayEnd(std::function<void()> Ending) {
  if (EndingTask) throw Exception("The end of the display is already watched");
  EndingTask = std::move(Ending);
  struct sigaction Action {};
  Action.sa_handler = Unnoticed;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &Action, nullptr);
  PreviousHandler = qInstallMessageHandler(Handle);
}

DisplayEnd::~DisplayEnd() {
  qInstallMessageHandler(PreviousHandler);
  std::signal(SIGPIPE, SIG_DFL);
  EndingTask = nullptr;
}

}  // namespace orvi
