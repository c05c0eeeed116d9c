/*
 * Shares one system among all callers; its parts are static because TSystem only refers to them.
 */
#include "support/HostSystem.h"

#include "platform/posix/PosixSystem.h"

namespace orvi::test {

const TSystem& HostSystem() {
  static TPosixFileSystem Files;
  static TPosixShortcutResolver Shortcuts;
  static TPosixSettingsStore Settings;
  static const TSystem System{Files, Shortcuts, Settings};
  return System;
}

}  // namespace orvi::test
