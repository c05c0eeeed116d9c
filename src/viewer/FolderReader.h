#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/Types.h"

namespace orvi {

// Reads a folder's catalogue on a thread of its own, so that a large or slow folder never holds
// up the window. One reading at a time: of the folders asked for meanwhile, the last is read
// once it is done.
class TFolderReader {
 public:
  // Lists the folder; may throw.
  using TRead = std::function<TStringList(const std::string& Folder)>;
  // Given the entries, or nothing when the folder could not be listed, on the reader's thread.
  using TDone = std::function<void(const std::string& Folder, std::optional<TStringList> Entries)>;

  explicit TFolderReader(TDone Done);
  // Waits for the reading under way, if any.
  ~TFolderReader();
  TFolderReader(const TFolderReader&) = delete;
  TFolderReader& operator=(const TFolderReader&) = delete;

  void Read(const std::string& Folder, TRead Read);

 private:
  void Run();

  TDone FDone;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::optional<std::pair<std::string, TRead>> FWanted;
  bool FStopping = false;
  std::thread FThread;
};

}  // namespace orvi
