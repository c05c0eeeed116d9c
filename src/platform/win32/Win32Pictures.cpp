/*
 * Decodes pictures on one worker thread or on the caller's, and hands the pixels to the objects
 * that paint them. Open reads a file's header, then adopts a job begun by ReadAhead or makes one
 * of its own. Work takes the wanted job in FFront before the queued neighbours, and Run marks it
 * done. The picture learns this through Finished and moves the pixels out in Take. FLock guards
 * the lists and job flags but is let go during a decode, and FChanged wakes the worker and whoever
 * waits for it.
 */
#include "platform/win32/Win32Pictures.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/win32/ComPtr.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/WicDecoder.h"
#include "viewer/MainUnit.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

// High is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
// Low 2 give 4294967298.
uint64_t Combined(DWORD High, DWORD Low) { return (uint64_t{High} << 32) | Low; }

// A neighbour has only its entry until the worker fills in FileName; from then on it is matched by
// the file a shortcut led to.
bool Names(const TDecodeJob& Job, const std::string& FileName) {
  return Job.FileName.empty() ? Job.Entry == FileName : Job.FileName == FileName;
}

bool HasRoom(TSize Size) { return Size.Width > 0 && Size.Height > 0; }

TSize FittedSize(const TBgraImage& Image, TSize Box) {
  return FitSize(Image.Width, Image.Height, Box.Width, Box.Height);
}

}  // namespace

std::optional<TFileStamp> StampOf(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA Data{};
  if (!GetFileAttributesExW(FileApiName(FileName).c_str(), GetFileExInfoStandard, &Data)) {
    return std::nullopt;
  }
  return TFileStamp{
      Combined(Data.nFileSizeHigh, Data.nFileSizeLow),
      Combined(Data.ftLastWriteTime.dwHighDateTime, Data.ftLastWriteTime.dwLowDateTime),
      Combined(Data.ftCreationTime.dwHighDateTime, Data.ftCreationTime.dwLowDateTime)};
}

TWin32Picture::TWin32Picture(TWin32PictureSource& Source, TSize Shown,
                             std::shared_ptr<TDecodeJob> Job)
    : FSource(Source), FShown(Shown), FJob(std::move(Job)) {
  // A job that is done already is taken at once, so a picture opened with Wait is complete from
  // the start.
  if (FSource.Finished(*FJob)) Take();
}

TWin32Picture::~TWin32Picture() {
  // Nobody shows it any more: its decode, if still running, is abandoned.
  if (FJob) FJob->Cancel = true;
}

// True just once, on the call that takes the result; after that FJob is null.
bool TWin32Picture::Update() {
  if (!FJob || !FSource.Finished(*FJob)) return false;
  Take();
  return true;
}

// Call only once Finished has returned true: the job's images are moved out without the lock. A
// done job with no pixels is a failed one.
void TWin32Picture::Take() {
  FImage = std::move(FJob->Image);
  FFitted = std::move(FJob->Fitted);
  FFailed = FImage.Empty();
  FJob.reset();
}

// The source rectangle has Dest's size, so nothing is scaled: a Dest 300 wide with From.X at 50
// copies columns 50 to 350.
void TWin32Picture::DrawActualSize(ICanvas& Canvas, const TRect& Dest, TPoint From) {
  if (FImage.Empty()) return;
  Canvas.CopyRect(
      Dest, FImage.View(),
      {From.X, From.Y, From.X + (Dest.Right - Dest.Left), From.Y + (Dest.Bottom - Dest.Top)});
}

void TWin32Picture::DrawFitted(ICanvas& Canvas, const TRect& Dest) {
  const TSize Size{Dest.Right - Dest.Left, Dest.Bottom - Dest.Top};
  if (FImage.Empty() || !HasRoom(Size)) return;
  // A smooth reduction made once per picture and size, then plain copies.
  if (FFitted.Width != Size.Width || FFitted.Height != Size.Height) {
    // The job may have brought a reduction of this very size, and then the first paint skips this
    // costly step.
    FFitted = ScaledSmoothly(FImage, Size);
  }
  Canvas.CopyRect(Dest, FFitted.View(), {0, 0, Size.Width, Size.Height});
}

// The thread starts here and uses the other members at once, so FWorker must stay the last one
// declared.
TWin32PictureSource::TWin32PictureSource(const TSystem& System)
    : FSystem(System), FWorker([this] { Work(); }) {}

TWin32PictureSource::~TWin32PictureSource() { Stop(); }

void TWin32PictureSource::SetNotify(std::function<void()> Notify) {
  const std::lock_guard<std::mutex> Guard(FLock);
  FNotify = std::move(Notify);
}

void TWin32PictureSource::Resume() {
  const std::lock_guard<std::mutex> Guard(FLock);
  FResumed = true;
  FChanged.notify_all();
}

void TWin32PictureSource::Stop() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    // The destructor calls Stop again after an explicit call, and a thread can be joined only
    // once.
    if (FStopping) return;
    FStopping = true;
    if (FFront) FFront->Cancel = true;
    for (const auto& Job : FAhead) Job->Cancel = true;
    FQueue.clear();
    FNotify = nullptr;
  }
  FChanged.notify_all();
  // Joined without the lock, because the worker needs it to finish Run and to see FStopping.
  FWorker.join();
}

bool TWin32PictureSource::Finished(const TDecodeJob& Job) {
  const std::lock_guard<std::mutex> Guard(FLock);
  return Job.Done;
}

void TWin32PictureSource::WaitIdle() {
  std::unique_lock<std::mutex> Guard(FLock);
  FChanged.wait(Guard, [this] {
    // Neighbours held back until Resume do not count as work, but a front job the worker has yet
    // to pick up does.
    return !FBusy && (FQueue.empty() || !FResumed) && (!FFront || FFront->Done);
  });
}

// The caller holds FLock. A cancelled front job is passed over, as it may end without pixels.
std::shared_ptr<TDecodeJob> TWin32PictureSource::Find(const std::string& FileName) const {
  if (FFront && !FFront->Cancel && Names(*FFront, FileName)) return FFront;
  const auto It = std::find_if(FAhead.begin(), FAhead.end(),
                               [&](const auto& Job) { return Names(*Job, FileName); });
  return It == FAhead.end() ? nullptr : *It;
}

// The job already under way or done for FileName, if it can stand for the picture: done with
// the file unchanged since, or still running within the bounds the picture needs.
std::shared_ptr<TDecodeJob> TWin32PictureSource::TakeAhead(const std::string& FileName, TSize Shown,
                                                           std::unique_lock<std::mutex>& Guard) {
  std::shared_ptr<TDecodeJob> Job = Find(FileName);
  if (!Job) return nullptr;
  // Once out of both lists, the job can no longer be cancelled by a later ReadAhead.
  std::erase(FAhead, Job);
  std::erase(FQueue, Job);
  if (Job->Done) {
    // The file is looked up without the lock, so a slow disk does not hold up the worker.
    Guard.unlock();
    // Image is empty after a failure and also once an earlier picture has taken the pixels; both
    // call for a new decode.
    const bool Fresh = !Job->Image.Empty() && Job->Stamp && StampOf(FileName) == Job->Stamp;
    Guard.lock();
    return Fresh ? Job : nullptr;
  }
  // A job still waiting its turn is dropped for a front job, which goes first. At four bytes a
  // pixel, 30000 by 30000 needs 3.6 billion bytes, hence the 64-bit product.
  if (!Job->Running || int64_t{Shown.Width} * Shown.Height * 4 > Job->MaxBytes) {
    Job->Cancel = true;
    return nullptr;
  }
  Job->Wanted = true;
  return Job;
}

std::unique_ptr<IPicture> TWin32PictureSource::Open(const std::string& FileName, bool Wait) {
  // The header is read here, so that a file that cannot be shown fails as the open's.
  TWicDecoder Decoder(FileName);
  CheckMemory(Decoder.Header(), MaxImageBytes);
  const TSize Shown = Decoder.Header().Shown();
  std::unique_lock<std::mutex> Guard(FLock);
  std::shared_ptr<TDecodeJob> Job = TakeAhead(FileName, Shown, Guard);
  if (Job && Wait && !Job->Done) {
    FChanged.wait(Guard, [&] { return Job->Done; });
    // A neighbour that failed is decoded again below on this thread, where the error can reach the
    // caller.
    if (Job->Image.Empty()) Job.reset();
  }
  if (!Job) {
    // There is one front place: the earlier picture's decode is cut short so that the worker gets
    // to this one sooner.
    if (FFront && !FFront->Done) FFront->Cancel = true;
    Job = std::make_shared<TDecodeJob>();
    Job->FileName = FileName;
    Job->MaxBytes = MaxImageBytes;
    Job->Wanted = true;
    if (Wait) {
      Guard.unlock();
      Job->Stamp = StampOf(FileName);
      Job->Image = Decoder.Decode(MaxImageBytes, Job->Cancel);
      Guard.lock();
      Job->Done = true;
    } else {
      FFront = Job;
      FChanged.notify_all();
    }
  }
  // The picture's constructor calls Finished, which locks FLock; holding it here would deadlock.
  Guard.unlock();
  return std::make_unique<TWin32Picture>(*this, Shown, std::move(Job));
}

void TWin32PictureSource::ReadAhead(const TStringList& Entries, TSize FitInto) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::shared_ptr<TDecodeJob>> Kept;
    // At most the first two entries are read ahead.
    for (size_t I = 0; I < Entries.size() && I < 2; ++I) {
      const auto It = std::find_if(FAhead.begin(), FAhead.end(),
                                   [&](const auto& Job) { return Job->Entry == Entries[I]; });
      std::shared_ptr<TDecodeJob> Job = It == FAhead.end() ? nullptr : *It;
      const bool Queued = Job && std::find(FQueue.begin(), FQueue.end(), Job) != FQueue.end();
      if (!Job) {
        Job = std::make_shared<TDecodeJob>();
        Job->Entry = Entries[I];
        Job->FitInto = FitInto;
        Job->MaxBytes = MaxAheadBytes;
        FQueue.push_back(Job);
      } else if (HasRoom(FitInto) && Job->FitInto != FitInto && !Queued && !Job->Running) {
        // A picture read for another view is fitted again, not decoded again.
        Job->FitInto = FitInto;
        // Done is withdrawn while the worker scales from Image. Decode finds the pixels there and
        // goes straight to the fitting.
        Job->Done = false;
        FQueue.push_back(Job);
      } else if (!Job->Running) {
        // A job not yet begun just takes the new box. A running one is left alone, as the worker
        // reads FitInto without the lock.
        Job->FitInto = FitInto;
      }
      Kept.push_back(Job);
    }
    for (const auto& Job : FAhead) {
      // This also reaches a neighbour being decoded now, which is no longer in FQueue.
      if (std::find(Kept.begin(), Kept.end(), Job) == Kept.end()) Job->Cancel = true;
    }
    std::erase_if(FQueue, [&](const auto& Job) {
      return std::find(Kept.begin(), Kept.end(), Job) == Kept.end();
    });
    FAhead = std::move(Kept);
  }
  FChanged.notify_all();
}

// Called and left with the lock held; decodes without it.
void TWin32PictureSource::Run(TDecodeJob& Job, std::unique_lock<std::mutex>& Guard) {
  Job.Running = true;
  FBusy = true;
  Guard.unlock();
  Decode(Job);
  Guard.lock();
  Job.Running = false;
  Job.Done = true;
  FBusy = false;
  FChanged.notify_all();
  // Wanted is read after the decode, since Open may have adopted the job meanwhile. The copy lets
  // FNotify be replaced during the call.
  const std::function<void()> Notify = Job.Wanted ? FNotify : nullptr;
  if (Notify) {
    // Called without the lock, so the handler may call back into this source.
    Guard.unlock();
    Notify();
    Guard.lock();
  }
}

void TWin32PictureSource::Decode(TDecodeJob& Job) {
  try {
    if (Job.Image.Empty()) {
      // A neighbour's shortcut is read here, off the UI thread.
      if (Job.FileName.empty()) Job.FileName = ResolveShortcut(FSystem, Job.Entry);
      // Stamped before the file is read: a change during the decode then shows as a different
      // stamp in TakeAhead.
      Job.Stamp = StampOf(Job.FileName);
      TWicDecoder Decoder(Job.FileName);
      Job.Image = Decoder.Decode(Job.MaxBytes, Job.Cancel);
    }
    if (HasRoom(Job.FitInto)) {
      const TSize Size = FittedSize(Job.Image, Job.FitInto);
      if (Job.Fitted.Width != Size.Width || Job.Fitted.Height != Size.Height) {
        Job.Fitted = ScaledSmoothly(Job.Image, Size, &Job.Cancel);
      }
    }
  } catch (const TDecodeCancelled&) {
    Job.Image = {};
  } catch (const std::exception&) {
    // A neighbour's failure is told when the wheel reaches it, as an open's.
    Job.Image = {};
  }
}

void TWin32PictureSource::Work() {
  std::optional<TComScope> Com;
  try {
    Com.emplace();
  } catch (const Exception&) {
    // Without COM every decode here fails, and each picture is read again by its open.
  }
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard, [this] {
      return FStopping || (FFront && !FFront->Running && !FFront->Done) ||
             (FResumed && !FQueue.empty());
    });
    if (FStopping) return;
    std::shared_ptr<TDecodeJob> Job;
    if (FFront && !FFront->Running && !FFront->Done) {
      Job = FFront;
    } else {
      Job = FQueue.front();
      FQueue.pop_front();
    }
    if (Job->Cancel) {
      // Marked done without a decode, so that an Open waiting on the job wakes up.
      Job->Done = true;
      FChanged.notify_all();
      continue;
    }
    Run(*Job, Guard);
  }
}

}  // namespace orvi
