#pragma once

#include <functional>

namespace orvi {

// When the connection to the X server breaks (the server ended with the session, or was killed),
// the toolkit says so in a warning and then calls exit(1) from inside its event loop, with every
// thread still at work; the warning is the one moment the program is given. While this lives,
// that warning runs Ending on the UI thread, and the process then ends with status 0 at once,
// as after a close. A write to the connection's closed socket fails instead of ending the
// process by SIGPIPE, so that the toolkit gets to see the break. One at a time.
class DisplayEnd {
 public:
  explicit DisplayEnd(std::function<void()> Ending);
  ~DisplayEnd();
  DisplayEnd(const DisplayEnd&) = delete;
  DisplayEnd& operator=(const DisplayEnd&) = delete;
};

}  // namespace orvi
