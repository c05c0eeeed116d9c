#pragma once

#include <windows.h>

#include <string>
#include <thread>

namespace orvi {

// Tells the window Target, by posting it Message, each time the entries of one folder change:
// a thread of its own waits for the system's change notification. Where none can be set (a
// folder gone, a share that gives none), nothing is told.
class TWin32FolderWatch {
 public:
  TWin32FolderWatch(HWND Target, UINT Message) : FTarget(Target), FMessage(Message) {}
  ~TWin32FolderWatch() { Stop(); }
  TWin32FolderWatch(const TWin32FolderWatch&) = delete;
  TWin32FolderWatch& operator=(const TWin32FolderWatch&) = delete;

  // Watches Folder instead of the last one; empty watches none.
  void Watch(const std::string& Folder);

 private:
  void Stop();

  HWND FTarget;
  UINT FMessage;
  std::string FFolder;
  HANDLE FStopped = nullptr;
  std::thread FWaiter;
};

}  // namespace orvi
