#pragma once

namespace orvi {

// Whether the toolkit can reach the X11 display it is about to open. Orvi places its own window
// and keeps it above the others, which it can only do on X11 (Xwayland counts).
bool X11DisplayReachable();

// The one sentence said when there is no display to show the window on.
inline constexpr const char* NoDisplayMessage =
    "Orvi needs an X11 display: start it from a graphical session, or set DISPLAY to a running X "
    "server.\n";

}  // namespace orvi
