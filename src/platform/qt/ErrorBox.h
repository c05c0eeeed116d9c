#pragma once

#include <cstdint>
#include <string>

class QWindow;

namespace orvi {

// The report of a failure that escaped an event handler: true for OK (go on), false for Cancel.
// The window, when given and shown, gives up its place above other windows while the box is up.
// The box is shown by a program of its own, so that the viewer starts without the widget library;
// when that program cannot show it, the message goes to standard error and the viewer goes on.
bool ShowErrorBox(QWindow* Window, const std::string& Message);

// The error box program reads the box's text from its standard input, at most this much of it,
// and takes the viewer's font, as text, for its only argument.
constexpr int64_t LongestErrorBoxText = int64_t{64} * 1024;
// Its exit statuses: the button the box was answered by, closing it counting as Cancel. Cancel's
// is one no failure of the program ends with, so that none can be taken for the user's answer.
constexpr int ErrorBoxOk = 0;
constexpr int ErrorBoxCancel = 3;

}  // namespace orvi
