#include "platform/qt/ErrorBox.h"

#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include "platform/ErrorText.h"

namespace orvi {
namespace {

void SetStaysOnTop(QWidget* Window, bool On) {
  if (Window && Window->isVisible() && Window->windowHandle()) {
    Window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, On);
  }
}

}  // namespace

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
