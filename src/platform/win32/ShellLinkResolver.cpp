#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/win32/ComPtr.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32System.h"

namespace orvi {

std::string TShellLinkResolver::ReadShortcutFile(const std::string& FileName) const {
  // Any thread may read a shortcut (the folder's catalogue is read again on one of its own): COM
  // is started on the calling thread at its first shortcut, and ended when the thread ends.
  thread_local const TComScope Com;
  TComPtr<IShellLinkW> Link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              Link.OutVoid()))) {
    throw Exception(ShortcutUnreadable);
  }
  const TComPtr<IPersistFile> File = Link.As<IPersistFile>();
  if (!File || FAILED(File->Load(Utf8ToWide(FileName).c_str(), STGM_READ))) {
    throw Exception(ShortcutUnreadable);
  }
  wchar_t Path[MAX_PATH] = {};
  // S_FALSE, with an empty path, for a link whose target is no file-system item.
  if (Link->GetPath(Path, MAX_PATH, nullptr, SLGP_UNCPRIORITY) != S_OK || Path[0] == L'\0') {
    throw Exception(ShortcutWithoutPath);
  }
  return WideToUtf8(Path);
}

}  // namespace orvi
