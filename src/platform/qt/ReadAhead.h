#pragma once

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvi {

// Decodes the pictures next to the shown one on a worker thread, so that a step onto them shows
// at once. The worker only decodes; all viewer state stays with the caller's thread, which waits
// only when it takes a picture still being decoded.
class ReadAhead {
 public:
  struct TDecoded {
    QImage Image;
    // The whole picture smoothly reduced for the fitted view, when it was asked for.
    QImage Fitted;
  };

  // Pictures whose pixels would take more than MaxBytes are not read ahead.
  explicit ReadAhead(qint64 MaxBytes = qint64{256} << 20);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts on the picture to be shown first while the toolkit is still starting; only what needs
  // none of Qt's plugins is decoded then, anything else is left to the open.
  void PrefetchFirst(const std::string& FileName);
  // Reads these files ahead (at most two) and lets go of everything else held. With a valid
  // FitInto, each is also reduced to fit that box, as the fitted view shows it.
  void Prefetch(const std::vector<std::string>& FileNames, QSize FitInto = {});
  // The picture of FileName, decoded ahead and ready to paint, when the file is still the one
  // that was read (same size, modification time and inode); waits for a decode under way.
  std::optional<TDecoded> Take(const std::string& FileName);
  // Waits until the worker has nothing left to do.
  void WaitIdle();
  int Decodes();
  size_t Held();

 private:
  struct TEntry;
  bool Queued(const std::shared_ptr<TEntry>& Entry) const;
  void Decode(TEntry& Entry) const;
  void Work();
  std::shared_ptr<TEntry> Find(const std::string& FileName);

  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::shared_ptr<TEntry>> FEntries;
  std::deque<std::shared_ptr<TEntry>> FQueue;
  bool FBusy = false;
  bool FStopping = false;
  const qint64 FMaxBytes;
  int FDecodes = 0;
  std::thread FWorker;
};

}  // namespace orvi
