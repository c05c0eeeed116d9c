#include <string>

#include "base/Types.h"
#include "platform/win32/ComPtr.h"

namespace orvi {

// Apartment threaded: the shell's link object and WIC's decoders are made and used on the thread
// that starts COM, and the UI thread must keep pumping its own messages.
TComScope::TComScope() {
  const HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(Result)) {
    throw Exception("Cannot start COM: error " + std::to_string(static_cast<uint32_t>(Result)));
  }
}

TComScope::~TComScope() { CoUninitialize(); }

}  // namespace orvi
