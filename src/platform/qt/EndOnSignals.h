#pragma once

#include <QSocketNotifier>

#include "platform/posix/EndSignals.h"

namespace orvi {

// Ends the event loop, as the window's close does, when the desktop asks the viewer to end by a
// signal (TEndSignals): the settings are then written as after a close. An error box waiting for
// its answer goes too, and the loop ends once the handler that showed it has returned; closing
// the window there would take it from under that handler.
class EndOnSignals {
 public:
  EndOnSignals();

 private:
  TEndSignals FSignals;
  QSocketNotifier FNotifier;
};

}  // namespace orvi
