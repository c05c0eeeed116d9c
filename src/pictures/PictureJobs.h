#pragma once

#include <array>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Types.h"
#include "pictures/Budget.h"
#include "pictures/DecoderRegistry.h"
#include "viewer/Platform.h"

namespace orvi {

// What tells a file that was read from one that changed or was replaced since: its device and
// number, or its creation, with its size and its last change, as the system tells them.
using TFileIdentity = std::array<uint64_t, 5>;

// What the decode threads need of the system they run on.
class IPictureHost {
 public:
  virtual ~IPictureHost() = default;
  // Opens FileName for its decoder, nothing of the picture read: throws Exception for a file that
  // is missing, is no regular file or has an ending no decoder reads. Never waits for a decoder.
  virtual std::unique_ptr<IByteSource> OpenFile(const std::string& FileName,
                                                const TCancel* Cancel) = 0;
  // The decoder of the file OpenFile opened as FileName, its header read; throws Exception as
  // TDecoderRegistry::Open does.
  virtual TOpenPicture ReadHeader(std::unique_ptr<IByteSource> Bytes, const std::string& FileName,
                                  const TCancel* Cancel, bool BeforeToolkit) = 0;
  TOpenPicture OpenPicture(const std::string& FileName, const TCancel* Cancel, bool BeforeToolkit) {
    return ReadHeader(OpenFile(FileName, Cancel), FileName, Cancel, BeforeToolkit);
  }
  // Nothing when the file cannot be looked at.
  virtual std::optional<TFileIdentity> IdentityOf(const std::string& FileName) = 0;
  virtual TPixelMemory PixelMemory(size_t Length, bool Blank) = 0;
  // Made on each decode thread before its first job, kept until the thread ends.
  virtual std::shared_ptr<void> EnterWorker() { return nullptr; }
};

// What the window shows of a picture at actual size: Window's size of it from the Scroll offsets,
// which the picture's size still bounds. An empty Window stands for the whole picture.
struct TViewPart {
  TPoint Scroll;
  TSize Window;
};

// One picture's decode, shared between the thread that runs it and the picture that waits for
// it. The fields below the lock's line are written by the running thread alone until Done.
struct TPictureJob {
  TPictureJob() = default;
  // A decoder kept for a moving picture's frames goes before the pixels it may still write into.
  ~TPictureJob() { Open = TOpenPicture(); }
  TPictureJob(const TPictureJob&) = delete;
  TPictureJob& operator=(const TPictureJob&) = delete;
  // The catalogue entry, and the file it names once any shortcut is followed.
  std::string Entry;
  std::string FileName;
  TSize FitInto;
  bool BeforeToolkit = false;
  TCancel Cancel;
  // Guarded by the scheduler's lock.
  bool Running = false;
  bool HeaderRead = false;
  bool Done = false;
  // Someone shows this picture: it is not abandoned when it stops being a neighbour.
  bool Wanted = false;
  // The largest picture this run decodes: a neighbour read ahead is bounded more tightly.
  int64_t MaxBytes = 0;
  // The rows at the top that the window shows first: all of them unless a part is asked for.
  int32_t ViewRows = INT32_MAX;
  // The part the window shows of a picture it took before the header told the picture's size:
  // its rows are reckoned once the header is read.
  std::optional<TViewPart> ViewBeforeHeader;
  // The rows at the top finished while the rest is decoded, where their pixels lie, and whether
  // the window was told that its rows are there.
  int32_t Rows = 0;
  TPixelView Pixels;
  bool ViewTold = false;
  // The most rows a paint has waited for.
  int32_t RowsAsked = 0;
  // --- written by the running thread
  // Kept once done for a moving picture, whose decoder goes on with the frames after the first.
  // A job the window took before its header starts with the file alone, opened by the window.
  TOpenPicture Open;
  std::optional<TFileIdentity> Identity;
  TSize Shown;
  TPixelBuffer Image;
  TPixelBuffer Fitted;
  // For a drawing, what its pixels were rendered from.
  std::shared_ptr<const IDrawing> Drawing;
  bool Failed = false;
  // Why, for a decode run with the whole memory budget: told as is, not found out again.
  std::string Failure;
};

// Decodes pictures on two threads: the one the user asked for in front, the neighbours of the
// shown one behind it. Jobs are cancelled as soon as nobody needs them; finished work is handed
// to the UI thread through Notify, and the UI thread never waits for another picture's work.
class PictureJobs {
 public:
  // System follows the shortcuts among the entries read ahead. Pictures whose pixels would take
  // more than MaxAhead are not read ahead.
  PictureJobs(const TSystem& System, IPictureHost& Host, int64_t MaxAhead = MaxAheadBytes);
  ~PictureJobs();
  PictureJobs(const PictureJobs&) = delete;
  PictureJobs& operator=(const PictureJobs&) = delete;

  // Called from a worker thread whenever a picture someone shows is done.
  void SetNotify(std::function<void()> Notify);
  // Starts on the picture to be shown first while the toolkit is still starting; only what needs
  // none of the toolkit is decoded then, anything else is left to the open.
  void StartFirst(const std::string& FileName);
  // The window has painted once: a picture's rows below those it shows, held until then so that
  // the first paint has the processors, are decoded now, and neighbours are read ahead.
  void Resume();
  // Abandons every job and ends both threads; before the toolkit goes away. Later calls do
  // nothing.
  void Stop();

  // The job for the picture in FileName. With Wait, its header is read and it is done on return:
  // a job queued but not started is run on the calling thread, one under way is waited for.
  // Without, it is decoded in front, or is left to finish where it already runs past its header;
  // once the window has painted (and for the picture started first), it is taken without
  // waiting for a header not yet read, which a stalled decoder may hold up, and its failure is
  // told as a finished decode's. Throws Exception for a file that cannot be
  // opened, or, with Wait, whose header is damaged. With a View, Wait waits only until the rows it
  // shows are there (when the picture's rows come in order), the rest decoded behind it; Notify is
  // also called once they are.
  std::shared_ptr<TPictureJob> Want(const std::string& FileName, bool Wait, TViewPart View = {});
  // Reads these entries ahead (at most two), each reduced to fit FitInto when it is valid, and
  // abandons every other neighbour.
  void ReadAhead(const TStringList& Entries, TSize FitInto);

  // The window will show this part of Job: the rows decoded before its first paint reach it.
  // Whether the part has grown past the rows decoded: the window is then told again once they
  // are there.
  bool ShowAt(TPictureJob& Job, TViewPart View);
  // Nobody shows Job any more: its decode stops, wherever it is.
  void Abandon(TPictureJob& Job);

  // Whether Job is done; what it made may then be taken.
  bool Finished(const TPictureJob& Job);
  // The size Job's picture is shown at; empty until its header is read.
  TSize ShownSize(const TPictureJob& Job);
  // Whether the rows the window shows of Job are there, or it is done.
  bool ShowsView(const TPictureJob& Job);
  // Waits until the top Count rows of Job are there, or it is done; the pixels of the rows there
  // while it runs (none once it is done).
  TPixelView WaitForRows(TPictureJob& Job, int32_t Count);

  // Tells the window that the picture it shows has news, as a finished decode does. Any thread.
  void TellShown();

  // The memory pictures are decoded into.
  TPixelAllocator Allocator() const;

 protected:
  // Waits until no job is queued or running; the decodes begun; the neighbours held.
  void WaitIdle();
  int Decodes();
  size_t Held();
  // Called on the worker, without the lock, each time more rows of a picture are there. A class
  // that overrides it calls Stop in its own destructor, before the workers could call it on a
  // half-destroyed object.
  virtual void RowsDone(const TPictureJob& /*Job*/, int32_t /*Rows*/) {}

 private:
  std::shared_ptr<TPictureJob> Find(const std::string& FileName) const;
  std::shared_ptr<TPictureJob> TakeReady(std::shared_ptr<TPictureJob> Job,
                                         std::unique_lock<std::mutex>& Guard, bool Wait,
                                         TViewPart View);
  std::shared_ptr<TPictureJob> StartInFront(const std::string& FileName, bool Wait, TViewPart View,
                                            std::unique_lock<std::mutex>& Guard);
  bool TakenBeforeHeader(const TPictureJob& Job);
  void OpenOnWorker(TPictureJob& Job, std::unique_lock<std::mutex>& Guard);
  void Run(TPictureJob& Job, std::unique_lock<std::mutex>& Guard);
  void Decode(TPictureJob& Job, std::unique_lock<std::mutex>& Guard);
  void DecodeInOrder(TPictureJob& Job, int64_t MaxBytes);
  void FitInto(TPictureJob& Job);
  void Publish(TPictureJob& Job, int32_t Rows);
  void HoldUntilPainted(TPictureJob& Job, int32_t Rows);
  std::shared_ptr<TPictureJob> AwaitView(std::shared_ptr<TPictureJob> Job,
                                         std::unique_lock<std::mutex>& Guard, TViewPart View);
  void WorkInFront();
  void WorkBehind();

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::shared_ptr<TPictureJob> FFront;
  std::vector<std::shared_ptr<TPictureJob>> FAhead;
  std::deque<std::shared_ptr<TPictureJob>> FQueue;
  std::function<void()> FNotify;
  bool FResumed = false;
  bool FStopping = false;
  int FBusy = 0;
  int FDecodes = 0;
  const TSystem FSystem;
  IPictureHost& FHost;
  const int64_t FMaxAheadBytes;
  std::thread FFrontWorker;
  std::thread FBehindWorker;
};

}  // namespace orvi
