#pragma once

#include <windows.h>

#include <string>

namespace orvi {

// The report of a failure that escaped an event handler: true for OK (go on), false for Cancel.
// Window, when given, gives up its place above other windows while the box is up.
bool ShowErrorBox(HWND Window, const std::string& Message);

}  // namespace orvi
