#pragma once

#include <string>

class QWindow;

namespace orvi {

// The report of a failure that escaped an event handler: true for OK (go on), false for Cancel.
// The window, when given and shown, gives up its place above other windows while the box is up.
bool ShowErrorBox(QWindow* Window, const std::string& Message);

}  // namespace orvi
