/*
 * Turns Windows error codes into text for exceptions, falling back to the bare number when the
 * system has none.
 */
#include "platform/win32/SystemError.h"

#include "base/Types.h"
#include "platform/win32/WideText.h"

namespace orvi {

std::string SystemMessage(DWORD Code) {
  wchar_t* Buffer = nullptr;
  // The system allocates the buffer, which LocalFree releases once its text is copied. Inserts
  // such as %1 stay unexpanded, since no arguments are passed for them.
  const DWORD Length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
  std::wstring Text = Length > 0 && Buffer ? std::wstring(Buffer, Length) : std::wstring();
  if (Buffer) LocalFree(Buffer);
  while (!Text.empty() && (Text.back() == L'\n' || Text.back() == L'\r' || Text.back() == L' ')) {
    Text.pop_back();
  }
  if (Text.empty()) return "error " + std::to_string(Code);
  return WideToUtf8(Text);
}

void ThrowSystemError(const std::string& What, const std::string& Name, DWORD Code) {
  throw Exception(What + " \"" + Name + "\": " + SystemMessage(Code));
}

}  // namespace orvi
