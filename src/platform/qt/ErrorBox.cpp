#include "platform/qt/ErrorBox.h"

#include <QMessageBox>
#include <QWindow>

#include "platform/ErrorText.h"

namespace orvi {
namespace {

void SetStaysOnTop(QWindow* Window, bool On) {
  if (Window && Window->isVisible()) Window->setFlag(Qt::WindowStaysOnTopHint, On);
}

}  // namespace

bool ShowErrorBox(QWindow* Window, const std::string& Message) {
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
