#pragma once

#include "viewer/Platform.h"

namespace orvi::test {

// The file system, shortcuts and settings as the program itself has them on this machine.
const TSystem& HostSystem();

}  // namespace orvi::test
