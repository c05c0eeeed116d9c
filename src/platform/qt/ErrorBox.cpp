#include "platform/qt/ErrorBox.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/ErrorText.h"
#include "platform/posix/HelperPlace.h"

namespace orvi {
namespace {

void SetStaysOnTop(QWindow* Window, bool On) {
  if (Window && Window->isVisible()) Window->setFlag(Qt::WindowStaysOnTopHint, On);
}

bool IsInput(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

// While the box is up, the viewer's windows take no input, as under a modal box of their own.
class TInputBlock : public QObject {
 public:
  TInputBlock() { QCoreApplication::instance()->installEventFilter(this); }
  ~TInputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

 protected:
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override { return IsInput(Event->type()); }
};

// The box program's answer, true for OK; nothing when it could not be run or show the box. The
// viewer's events are handled meanwhile, so that its window keeps drawing itself.
std::optional<bool> AskErrorBoxProgram(const std::string& Text) {
  const std::string Program = FindHelperProgram(ExecutableFolder(), ErrorBoxProgramName);
  if (Program.empty()) return std::nullopt;
  QProcess Box;
  Box.setProgram(QFile::decodeName(QByteArray::fromStdString(Program)));
  Box.setArguments({QGuiApplication::font().toString()});
  // Whatever it prints goes where the viewer's own output goes, not into the viewer's memory.
  Box.setProcessChannelMode(QProcess::ForwardedChannels);
  // No box is left behind by a viewer that was killed, even before the box program started.
  Box.setChildProcessModifier([Viewer = getpid()] {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Viewer) _exit(EXIT_FAILURE);
  });
  Box.start();
  if (!Box.waitForStarted(-1)) return std::nullopt;
  Box.write(Text.data(), static_cast<qint64>(Text.size()));
  Box.closeWriteChannel();
  QEventLoop Loop;
  QObject::connect(&Box, &QProcess::finished, &Loop, &QEventLoop::quit);
  const TInputBlock Block;
  // Its end is only learnt of while events are handled: it cannot have been missed before here.
  if (Box.state() != QProcess::NotRunning) Loop.exec();
  if (Box.exitStatus() != QProcess::NormalExit) return std::nullopt;
  if (Box.exitCode() == ErrorBoxOk) return true;
  if (Box.exitCode() == ErrorBoxCancel) return false;
  return std::nullopt;
}

}  // namespace

bool ShowErrorBox(QWindow* Window, const std::string& Message) {
  SetStaysOnTop(Window, false);
  const std::optional<bool> Ok = AskErrorBoxProgram(ErrorBoxText(Message));
  SetStaysOnTop(Window, true);
  if (!Ok) std::fprintf(stderr, "orvi: %s\n", Message.c_str());
  return Ok.value_or(true);
}

}  // namespace orvi
