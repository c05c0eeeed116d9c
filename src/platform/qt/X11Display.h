#pragma once

#include <string>

namespace orvi {

// Why the X11 display named by DISPLAY cannot be used, in one line for the user; empty when it
// can. Orvi places its own window and keeps it above the others, which it can only do on X11
// (Xwayland counts).
std::string X11DisplayProblem();

}  // namespace orvi
