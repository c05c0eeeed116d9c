#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pictures/Scaler.h"
#include "viewer/Platform.h"

namespace orvi {

// What tells a file that was read from one that changed or was replaced since: its size, its
// last write and its creation.
using TFileStamp = std::tuple<uint64_t, uint64_t, uint64_t>;

// One picture's decode on the worker, shared with the picture that waits for it. The fields
// below the lock's line are written by the worker alone until Done.
struct TDecodeJob {
  // The catalogue entry, and the file it names once any shortcut is followed.
  std::string Entry;
  std::string FileName;
  TSize FitInto;
  int64_t MaxBytes = 0;
  TCancelFlag Cancel{false};
  // Guarded by the source's lock.
  bool Running = false;
  bool Done = false;
  // Someone shows this picture: the window hears when it is done.
  bool Wanted = false;
  // --- written by the worker
  std::optional<TFileStamp> Stamp;
  TBgraImage Image;
  TBgraImage Fitted;
};

class TWin32PictureSource;

// A picture decoded by WIC into our own memory, whole or still decoding on the worker.
class TWin32Picture : public IPicture {
 public:
  TWin32Picture(TWin32PictureSource& Source, TSize Shown, std::shared_ptr<TDecodeJob> Job);
  ~TWin32Picture() override;
  TWin32Picture(const TWin32Picture&) = delete;
  TWin32Picture& operator=(const TWin32Picture&) = delete;

  int32_t Width() const override { return FFailed ? 0 : FShown.Width; }
  int32_t Height() const override { return FFailed ? 0 : FShown.Height; }
  bool Update() override;
  bool Complete() const override { return !FJob; }
  bool Failed() const override { return FFailed; }
  // The pixels are decoded in the form that paints fastest already.
  void PrepareBitmap() override {}
  void DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) override;
  void DrawFitted(ICanvas& Canvas, const TRect& Dest) override;

 private:
  void Take();

  TWin32PictureSource& FSource;
  TSize FShown;
  std::shared_ptr<TDecodeJob> FJob;
  TBgraImage FImage;
  // The whole picture smoothly reduced to the last fitted size, kept while the size stays.
  TBgraImage FFitted;
  bool FFailed = false;
};

// The pictures of the Windows build. A picture the user names is decoded on the calling thread;
// a step of the wheel and the neighbours read ahead are decoded on one worker thread, with COM
// started on it, the wanted picture before any neighbour.
class TWin32PictureSource : public IPictureSource {
 public:
  explicit TWin32PictureSource(const TSystem& System);
  ~TWin32PictureSource() override;
  TWin32PictureSource(const TWin32PictureSource&) = delete;
  TWin32PictureSource& operator=(const TWin32PictureSource&) = delete;

  // Called from the worker whenever a picture someone shows is done.
  void SetNotify(std::function<void()> Notify);
  // Until the window has painted once, nothing is read ahead: the first paint has the processor.
  void Resume();
  // Abandons every job and ends the worker; later calls do nothing.
  void Stop();

  std::unique_ptr<IPicture> Open(const std::string& FileName, bool Wait) override;
  void ReadAhead(const TStringList& Entries, TSize FitInto) override;

  // Whether Job is done; what it made may then be taken.
  bool Finished(const TDecodeJob& Job);
  // For tests: waits until no job is queued or running.
  void WaitIdle();

 private:
  std::shared_ptr<TDecodeJob> Find(const std::string& FileName) const;
  std::shared_ptr<TDecodeJob> TakeAhead(const std::string& FileName, TSize Shown,
                                        std::unique_lock<std::mutex>& Guard);
  void Run(TDecodeJob& Job, std::unique_lock<std::mutex>& Guard);
  void Decode(TDecodeJob& Job);
  void Work();

  const TSystem& FSystem;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::shared_ptr<TDecodeJob> FFront;
  std::vector<std::shared_ptr<TDecodeJob>> FAhead;
  std::deque<std::shared_ptr<TDecodeJob>> FQueue;
  std::function<void()> FNotify;
  bool FResumed = false;
  bool FStopping = false;
  bool FBusy = false;
  std::thread FWorker;
};

// The stamp of the file under FileName, nothing when it cannot be read.
std::optional<TFileStamp> StampOf(const std::string& FileName);

}  // namespace orvi
