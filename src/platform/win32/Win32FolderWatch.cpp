/*
 * Runs one waiting thread per watched folder, which posts a message for each change signalled. The
 * stop event exists just as long as there is a thread to join, so it doubles as the running flag.
 */
#include "platform/win32/Win32FolderWatch.h"

#include <array>

#include "platform/win32/FileApiName.h"

namespace orvi {

void TWin32FolderWatch::Watch(const std::string& Folder) {
  if (Folder == FFolder) return;
  Stop();
  FFolder = Folder;
  if (Folder.empty()) return;
  // Names added, removed or renamed: what changes a catalogue.
  const HANDLE Changes = FindFirstChangeNotificationW(FileApiName(Folder).c_str(), FALSE,
                                                      FILE_NOTIFY_CHANGE_FILE_NAME);
  if (Changes == INVALID_HANDLE_VALUE) return;
  FStopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!FStopped) {
    FindCloseChangeNotification(Changes);
    return;
  }
  // The thread works on copies of the handles and closes the change handle itself.
  FWaiter = std::thread([Changes, Stopped = FStopped, Target = FTarget, Message = FMessage] {
    const std::array<HANDLE, 2> Waited{Stopped, Changes};
    // With both signalled the lower index is reported, so stopping wins over a pending change.
    while (WaitForMultipleObjects(2, Waited.data(), FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      PostMessageW(Target, Message, 0, 0);
      if (!FindNextChangeNotification(Changes)) break;
    }
    FindCloseChangeNotification(Changes);
  });
}

void TWin32FolderWatch::Stop() {
  if (!FStopped) return;
  SetEvent(FStopped);
  // The event may be closed only after the join, since the thread waits on it until then.
  FWaiter.join();
  CloseHandle(FStopped);
  FStopped = nullptr;
}

}  // namespace orvi
