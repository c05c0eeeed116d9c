#include "platform/qt/ErrorBox.h"

#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace orvi {
namespace {

void SetStaysOnTop(QWidget* Window, bool On) {
  if (Window && Window->isVisible() && Window->windowHandle()) {
    Window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, On);
  }
}

}  // namespace

std::string ErrorBoxText(const std::string& Message) {
  std::string Text = Message;
  if (!Text.empty() && Text.back() != '.') Text += '.';
  return Text +
         "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
}

bool ShowErrorBox(QWidget* Window, const std::string& Message) {
  SetStaysOnTop(Window, false);
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("Orvi"),
                  QString::fromStdString(ErrorBoxText(Message)),
                  QMessageBox::Ok | QMessageBox::Cancel);
  Box.setObjectName(QStringLiteral("OrviErrorBox"));
  const bool Ok = Box.exec() != QMessageBox::Cancel;
  SetStaysOnTop(Window, true);
  return Ok;
}

}  // namespace orvi
