/*
 * Proves the display usable by opening a trial connection and closing it at once, and words a
 * failure by what DISPLAY holds.
 */
#include "platform/qt/X11Display.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace orvi {
namespace {

bool Reachable() {
  xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
  const bool Connected = xcb_connection_has_error(Connection) == 0;
  // xcb_connect never returns null: a failed connection must be released too.
  xcb_disconnect(Connection);
  return Connected;
}

}  // namespace

std::string X11DisplayProblem() {
  const char* Display = std::getenv("DISPLAY");
  if (Display && *Display && Reachable()) return {};
  // An empty DISPLAY is reported as unset.
  const std::string What = Display && *Display
                               ? std::string("cannot open the X display \"") + Display + "\""
                               : std::string("DISPLAY is not set");
  return "orvi: needs an X11 display, and " + What +
         ": start it from a graphical session, or set DISPLAY to a running X server.";
}

}  // namespace orvi
