// The error box program: shows the viewer's error box and answers by its exit status. The viewer
// itself shows no widget, and so starts without the widget library; only a failure pays for it.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <cstdio>

#include "platform/qt/AppIcon.h"
#include "platform/qt/ErrorBox.h"

namespace {

QString ReadText() {
  QFile Input;
  if (!Input.open(stdin, QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(Input.read(orvi::LongestErrorBoxText));
}

// The viewer's font differs from the desktop's only when the user asked for larger text.
void UseViewerFont(const char* Description) {
  QFont Font;
  if (Font.fromString(QString::fromUtf8(Description)) && Font != QApplication::font()) {
    QApplication::setFont(Font);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    constexpr int UsageError = 2;
    std::fputs("usage: orvi-error-box FONT < TEXT\n", stderr);
    return UsageError;
  }
  // Named as the viewer, so that the box's window belongs to the same program for the desktop.
  char Name[] = "orvi";
  char* QtArgv[] = {Name, nullptr};
  int QtArgc = 1;
  QApplication App(QtArgc, QtArgv);
  QApplication::setApplicationName(QStringLiteral("Orvi"));
  QApplication::setWindowIcon(orvi::AppIcon());
  UseViewerFont(argv[1]);
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("Orvi"), ReadText(),
                  QMessageBox::Ok | QMessageBox::Cancel);
  Box.setObjectName(QStringLiteral("OrviErrorBox"));
  return Box.exec() == QMessageBox::Cancel ? orvi::ErrorBoxCancel : orvi::ErrorBoxOk;
}
