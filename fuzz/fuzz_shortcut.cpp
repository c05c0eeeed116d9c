// Any bytes: a target path or one of the two failures, never a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Types.h"
#include "platform/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    orvi::ReadShortcutTarget(std::string_view(reinterpret_cast<const char*>(Data), Size));
  } catch (const orvi::Exception&) {
  }
  return 0;
}
