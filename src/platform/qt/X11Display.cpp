/*
 * Probes the display with a throwaway xcb connection, which has to be disconnected even when
 * connecting failed.
 */
#include "platform/qt/X11Display.h"

#include <xcb/xcb.h>

namespace orvi {

bool X11DisplayReachable() {
  xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
  const bool Reachable = xcb_connection_has_error(Connection) == 0;
  xcb_disconnect(Connection);
  return Reachable;
}

}  // namespace orvi
