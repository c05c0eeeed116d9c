#pragma once

#include <QSocketNotifier>
#include <QWindow>

#include "platform/posix/EndSignals.h"

namespace orvi {

// Closes the window, as the window manager's close request does, when the desktop asks the
// viewer to end by a signal (TEndSignals): the event loop then ends and the settings are written.
class CloseOnEndSignals {
 public:
  explicit CloseOnEndSignals(QWindow& Window);

 private:
  TEndSignals FSignals;
  QSocketNotifier FNotifier;
};

}  // namespace orvi
