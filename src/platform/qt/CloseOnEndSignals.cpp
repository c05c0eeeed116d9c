/*
 * Turns an end signal into a window close within Qt's event loop, through a socket notifier.
 */
#include "platform/qt/CloseOnEndSignals.h"

namespace orvi {

CloseOnEndSignals::CloseOnEndSignals(QWindow& Window)
    : FNotifier(FSignals.Descriptor(), QSocketNotifier::Read) {
  QObject::connect(&FNotifier, &QSocketNotifier::activated, &Window, [this, &Window] {
    if (FSignals.Take()) Window.close();
  });
}

}  // namespace orvi
