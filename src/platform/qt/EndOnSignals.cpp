#include "platform/qt/EndOnSignals.h"

#include <QCoreApplication>

namespace orvi {

EndOnSignals::EndOnSignals() : FNotifier(FSignals.Descriptor(), QSocketNotifier::Read) {
  QObject::connect(&FNotifier, &QSocketNotifier::activated, [this] {
    // Every loop running ends, the error box's among them, without a close of any window.
    if (FSignals.Take()) QCoreApplication::exit(0);
  });
}

}  // namespace orvi
