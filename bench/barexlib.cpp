// The floor under any toolkit: a plain Xlib window of one colour, placed and sized as Orvi's bench
// settings place it.
//   barexlib RRGGBB
#include <X11/Xlib.h>

#include <cstdlib>

int main(int argc, char** argv) {
  Display* X = XOpenDisplay(nullptr);
  if (!X) return 3;
  const unsigned long Colour = std::strtoul(argc > 1 ? argv[1] : "FF00FF", nullptr, 16);
  const Window Shown = XCreateSimpleWindow(X, DefaultRootWindow(X), 0, 0, 1280, 800, 0, 0, Colour);
  XMapWindow(X, Shown);
  XFlush(X);
  for (XEvent Event;;) XNextEvent(X, &Event);
}
