// Read, write the window's keys, read again: the values written come back, and what the
// rewrite keeps (other sections, keys, comments) comes back unchanged after a second rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/IniFile.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Content(reinterpret_cast<const char*>(Data), Size);
  orvi::TIniFile First(Content);
  const int32_t Width = First.ReadInteger("form", "width", 320);
  First.SetInteger("form", "left", 7);
  First.SetInteger("form", "width", Width);
  First.SetInteger("form", "color", -123);
  const std::string Written = First.Text();
  orvi::TIniFile Second(Written);
  Check(Second.ReadInteger("form", "left", 0) == 7);
  Check(Second.ReadInteger("form", "width", 0) == Width);
  Check(Second.ReadInteger("form", "color", 0) == -123);
  Check(Second.Text() == Written);
  return 0;
}
