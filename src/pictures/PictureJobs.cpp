#include "pictures/PictureJobs.h"

#include <algorithm>
#include <utility>

#include "pictures/ColourProfile.h"
#include "pictures/Decode.h"
#include "pictures/Scaler.h"
#include "viewer/MainUnit.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

// Rows are handed to the window in batches this large.
constexpr int32_t RowsAtOnce = 64;

bool Names(const TPictureJob& Job, const std::string& FileName) {
  return Job.FileName.empty() ? Job.Entry == FileName : Job.FileName == FileName;
}

bool HasRoom(TSize Size) { return Size.Width > 0 && Size.Height > 0; }

// The rows at the top the window needs to show its part of a picture of the size Shown.
int32_t RowsShown(const TViewPart& View, TSize Shown) {
  if (!HasRoom(View.Window)) return INT32_MAX;
  const int32_t Top = ClampOffset(View.Scroll.Y, Shown.Height, View.Window.Height);
  return static_cast<int32_t>(std::min<int64_t>(int64_t{Top} + View.Window.Height, Shown.Height));
}

// A part asked for that is less than the whole, of a picture whose rows come in order.
bool ShownInPart(const TPictureJob& Job, const IPictureDecoder& Decoder) {
  return Job.ViewRows < Job.Shown.Height && Decoder.RowsInOrder();
}

}  // namespace

PictureJobs::PictureJobs(const TSystem& System, IPictureHost& Host, int64_t MaxAhead)
    : FSystem(System),
      FHost(Host),
      FMaxAheadBytes(MaxAhead),
      FFrontWorker([this] { WorkInFront(); }),
      FBehindWorker([this] { WorkBehind(); }) {}

PictureJobs::~PictureJobs() { Stop(); }

void PictureJobs::SetNotify(std::function<void()> Notify) {
  const std::lock_guard<std::mutex> Guard(FLock);
  FNotify = std::move(Notify);
}

void PictureJobs::StartFirst(const std::string& FileName) {
  const std::lock_guard<std::mutex> Guard(FLock);
  FFront = std::make_shared<TPictureJob>();
  FFront->FileName = FileName;
  FFront->BeforeToolkit = true;
  // The picture the window opens with: its memory budget is a shown picture's, not a neighbour's.
  FFront->Wanted = true;
  FChanged.notify_all();
}

TPixelAllocator PictureJobs::Allocator() const {
  return [&Host = FHost](size_t Length, bool Blank) { return Host.PixelMemory(Length, Blank); };
}

void PictureJobs::Resume() {
  const std::lock_guard<std::mutex> Guard(FLock);
  FResumed = true;
  FChanged.notify_all();
}

void PictureJobs::Stop() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    if (FStopping) return;
    FStopping = true;
    if (FFront) FFront->Cancel.Raise();
    for (const auto& Job : FAhead) Job->Cancel.Raise();
    FQueue.clear();
    FNotify = nullptr;
  }
  FChanged.notify_all();
  FFrontWorker.join();
  FBehindWorker.join();
}

std::shared_ptr<TPictureJob> PictureJobs::Find(const std::string& FileName) const {
  if (FFront && !FFront->Cancel.Raised() && Names(*FFront, FileName)) return FFront;
  const auto It = std::find_if(FAhead.begin(), FAhead.end(),
                               [&](const auto& Job) { return Names(*Job, FileName); });
  return It == FAhead.end() ? nullptr : *It;
}

std::shared_ptr<TPictureJob> PictureJobs::Want(const std::string& FileName, bool Wait,
                                               TViewPart View) {
  std::unique_lock<std::mutex> Guard(FLock);
  std::shared_ptr<TPictureJob> Job = Find(FileName);
  if (!Wait && Job && Job == FFront && Job->BeforeToolkit && !Job->HeaderRead && !Job->Done) {
    // The window opens with it: it shows at once, and hears of the picture once its part is
    // there or it has failed.
    Job->ViewBeforeHeader = View;
    return Job;
  }
  if (Job && (Job->Running || Job->Done)) {
    std::erase(FAhead, Job);
    // Taken as it is: a fit for another view still queued would decode it again behind its back.
    std::erase(FQueue, Job);
    if (!Wait && FResumed && !Job->Done && !Job->HeaderRead) {
      // Once the window is shown, a neighbour whose decoder has not told its header yet is not
      // waited for: it is opened anew in front, with a shown picture's budget, and taken before
      // its header.
      Job->Cancel.Raise();
      FChanged.notify_all();
      return StartInFront(FileName, Wait, View, Guard);
    }
    FChanged.wait(Guard, [&] { return Job->Done || Job->HeaderRead; });
    // A neighbour too large to be read ahead fails where it runs: it is decoded in front instead.
    if (!Job->Done && int64_t{Job->Shown.Width} * Job->Shown.Height > Job->MaxBytes / 4) {
      Job->Cancel.Raise();
      return StartInFront(FileName, Wait, View, Guard);
    }
    Job->Wanted = true;
    if (!Job->Done) Job->ViewRows = RowsShown(View, Job->Shown);
    // A decode held below the rows now asked for goes on to them.
    FChanged.notify_all();
    FChanged.wait(Guard, [&] { return Job->Done || !Wait || Job->Rows >= Job->ViewRows; });
    if (!Job->Done) return Wait ? AwaitView(std::move(Job), Guard, View) : Job;
    return TakeReady(std::move(Job), Guard, Wait, View);
  }
  if (Job) {
    // Queued behind another picture's work: it is decoded in front at once instead.
    std::erase(FAhead, Job);
    std::erase(FQueue, Job);
  }
  return StartInFront(FileName, Wait, View, Guard);
}

// A picture read ahead whose shown part is there while the rest still decodes: taken as it is
// unless its file changed since.
std::shared_ptr<TPictureJob> PictureJobs::AwaitView(std::shared_ptr<TPictureJob> Job,
                                                    std::unique_lock<std::mutex>& Guard,
                                                    TViewPart View) {
  Job->ViewTold = true;
  Guard.unlock();
  const bool Fresh = FHost.IdentityOf(Job->FileName) == Job->Identity;
  Guard.lock();
  if (Fresh) return Job;
  Job->Cancel.Raise();
  FChanged.notify_all();
  return StartInFront(Job->FileName, true, View, Guard);
}

std::shared_ptr<TPictureJob> PictureJobs::TakeReady(std::shared_ptr<TPictureJob> Job,
                                                    std::unique_lock<std::mutex>& Guard, bool Wait,
                                                    TViewPart View) {
  Guard.unlock();
  const bool Unchanged = Job->Identity && FHost.IdentityOf(Job->FileName) == Job->Identity;
  Guard.lock();
  if (Unchanged && !Job->Image.IsNull() && !Job->Failed) return Job;
  // A file that failed as it is now, with nothing held back: the same failure, without making
  // the user wait for it again (a decoder that does not answer takes its whole time).
  if (Unchanged && Job->Failed && !Job->Failure.empty()) throw Exception(Job->Failure);
  // Changed or replaced since it was read, failed for want of memory while read ahead, or left
  // to the open: read it anew here, so that its failure is told as an open's.
  return StartInFront(Job->FileName, Wait, View, Guard);
}

std::shared_ptr<TPictureJob> PictureJobs::StartInFront(const std::string& FileName, bool Wait,
                                                       TViewPart View,
                                                       std::unique_lock<std::mutex>& Guard) {
  if (FFront && !FFront->Done) {
    FFront->Cancel.Raise();
    FChanged.notify_all();
  }
  // Once the window has painted, an open without waiting is taken before its header; before, the
  // picture the window opens with is read here, so that its first paint finds it.
  const bool BeforeHeader = !Wait && FResumed;
  auto Job = std::make_shared<TPictureJob>();
  Job->FileName = FileName;
  Job->Wanted = true;
  Guard.unlock();
  Job->Identity = FHost.IdentityOf(FileName);
  // A file that cannot be opened at all fails here, at once; its decoder is asked nothing yet.
  Job->Open.Bytes = FHost.OpenFile(FileName, &Job->Cancel);
  if (BeforeHeader) {
    // Its header is read on the front worker: a decoder slow to tell it holds the window up no
    // more than one slow with its rows. The window hears of the picture once its part is there
    // or it has failed.
    Guard.lock();
    Job->ViewBeforeHeader = View;
    FFront = Job;
    FChanged.notify_all();
    return Job;
  }
  Job->Open = FHost.ReadHeader(std::move(Job->Open.Bytes), FileName, &Job->Cancel, false);
  const TPictureHeader& Header = Job->Open.Decoder->Header();
  CheckMemory(Header, MaxImageBytes);
  Job->Shown = Header.Shown();
  Job->ViewRows = RowsShown(View, Job->Shown);
  const bool InPart = ShownInPart(*Job, *Job->Open.Decoder);
  Guard.lock();
  Job->HeaderRead = true;
  if (Wait && !InPart) {
    Run(*Job, Guard);
    return Job;
  }
  // The front worker decodes it, so that the window may show its part while the rest follows.
  FFront = Job;
  FChanged.notify_all();
  if (Wait) {
    FChanged.wait(Guard, [&] { return Job->Done || Job->Rows >= Job->ViewRows; });
    Job->ViewTold = true;
  }
  return Job;
}

bool PictureJobs::TakenBeforeHeader(const TPictureJob& Job) {
  const std::lock_guard<std::mutex> Guard(FLock);
  return Job.ViewBeforeHeader.has_value();
}

void PictureJobs::Run(TPictureJob& Job, std::unique_lock<std::mutex>& Guard) {
  Job.Running = true;
  Job.MaxBytes = Job.Wanted ? MaxImageBytes : std::min(FMaxAheadBytes, MaxImageBytes);
  ++FBusy;
  if (Job.Image.IsNull()) ++FDecodes;
  Decode(Job, Guard);
  Job.Running = false;
  Job.Done = true;
  --FBusy;
  FChanged.notify_all();
  const std::function<void()> Notify = Job.Wanted ? FNotify : nullptr;
  if (Notify) {
    Guard.unlock();
    Notify();
    Guard.lock();
  }
}

// Called and left with the lock held; decodes without it.
void PictureJobs::Decode(TPictureJob& Job, std::unique_lock<std::mutex>& Guard) {
  const int64_t MaxBytes = Job.MaxBytes;
  const bool Refit = !Job.Image.IsNull();
  bool KeepOpen = false;
  Guard.unlock();
  try {
    if (!Refit && !Job.Open.Decoder) OpenOnWorker(Job, Guard);
    if (!Refit && Job.Open.Decoder && Job.Open.Decoder->RowsInOrder()) {
      DecodeInOrder(Job, MaxBytes);
    } else if (!Refit && Job.Open.Decoder) {
      Job.Image = DecodeWhole(*Job.Open.Decoder, MaxBytes, Job.Cancel, Allocator());
    }
    if (!Refit && Job.Open.Decoder) Job.Drawing = Job.Open.Decoder->Drawing();
    FitInto(Job);
    // A moving picture's decoder goes on with its frames once the picture is shown, unless nobody
    // will show it.
    KeepOpen = Job.Open.Decoder && Job.Open.Decoder->Header().Animated && !Job.Cancel.Raised();
  } catch (const TCancelled&) {
    Guard.lock();
    Job.Rows = 0;
    Job.Image = TPixelBuffer();
    Guard.unlock();
  } catch (const std::exception& Failure) {
    // A neighbour's failure is told when the wheel reaches it, as an open's. The rows of a
    // picture someone shows may be on the screen: they stay until the window takes the failure.
    Guard.lock();
    Job.Failed = true;
    if (MaxBytes >= MaxImageBytes) Job.Failure = Failure.what();
    if (!Job.Wanted) {
      Job.Rows = 0;
      Job.Image = TPixelBuffer();
    }
    Guard.unlock();
  }
  if (!KeepOpen) Job.Open = TOpenPicture();
  Guard.lock();
}

// Called and left without the lock.
void PictureJobs::OpenOnWorker(TPictureJob& Job, std::unique_lock<std::mutex>& Guard) {
  if (Job.Open.Bytes) {
    // Opened by the window, which took the job before its header.
    Job.Open = FHost.ReadHeader(std::move(Job.Open.Bytes), Job.FileName, &Job.Cancel, false);
  } else {
    // A neighbour's shortcut is read here, off the UI thread.
    const std::string FileName =
        Job.FileName.empty() ? ResolveShortcut(FSystem, Job.Entry) : Job.FileName;
    Guard.lock();
    Job.FileName = FileName;
    Guard.unlock();
    Job.Identity = FHost.IdentityOf(FileName);
    Job.Open = FHost.OpenPicture(FileName, &Job.Cancel, Job.BeforeToolkit);
    if (!Job.Open.Decoder && Job.BeforeToolkit && TakenBeforeHeader(Job)) {
      // Left to the open, which has already taken it: the toolkit is there by now.
      Job.Open = FHost.OpenPicture(FileName, &Job.Cancel, false);
    }
  }
  if (Job.Open.Decoder) Job.Shown = Job.Open.Decoder->Header().Shown();
  Guard.lock();
  Job.HeaderRead = true;
  if (Job.ViewBeforeHeader) Job.ViewRows = RowsShown(*Job.ViewBeforeHeader, Job.Shown);
  FChanged.notify_all();
  Guard.unlock();
}

// The rows finished batch by batch, each handed to the window as soon as it is done, the pixels
// the same as a whole decode's.
void PictureJobs::DecodeInOrder(TPictureJob& Job, int64_t MaxBytes) {
  IPictureDecoder& Decoder = *Job.Open.Decoder;
  CheckMemory(Decoder.Header(), std::min(MaxBytes, MaxImageBytes));
  TPixelBuffer Image = Decoder.Allocate(Allocator());
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Job.Image = Image;
    Job.Pixels = Image.View();
    Job.Pixels.Alpha = Image.HasAlpha();
  }
  const int32_t Height = Image.Height();
  const TSrgbConversion Conversion(Decoder.Header().IccProfile, Image.Format());
  for (int32_t Done = 0; Done < Height;) {
    const int32_t Next = std::min(Height, Done + RowsAtOnce);
    const int32_t Now = std::clamp(Decoder.DecodeRows(Image, Next, Job.Cancel), Next, Height);
    FinishRows(Image, Done, Now, Conversion, Job.Cancel);
    Done = Now;
    Publish(Job, Done);
    if (Done < Height) HoldUntilPainted(Job, Done);
  }
  FinishPicture(Job.Image);
}

// Done on the worker, so that a step in the fitted view paints without scaling anything.
void PictureJobs::FitInto(TPictureJob& Job) {
  if (!HasRoom(Job.FitInto) || Job.Image.IsNull() || Job.Drawing) return;
  const TSize Size =
      FitSize(Job.Image.Width(), Job.Image.Height(), Job.FitInto.Width, Job.FitInto.Height);
  if (Job.Fitted.Size() != Size) {
    // On the heap: the host's picture memory keeps the last large picture's pages for the next
    // one, and a small fitted copy let go of would take that place.
    Job.Fitted = ScaledSmoothly(Job.Image, Size, HeapPixels, &Job.Cancel);
  }
}

void PictureJobs::Publish(TPictureJob& Job, int32_t Rows) {
  std::function<void()> Notify;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Job.Rows = Rows;
    if (Job.Wanted && !Job.ViewTold && Rows >= Job.ViewRows) {
      Job.ViewTold = true;
      Notify = FNotify;
    }
  }
  FChanged.notify_all();
  if (Notify) Notify();
  RowsDone(Job, Rows);
}

// Before the window's first paint, the rows below those it shows wait: the processors belong to
// the toolkit's start and to that paint. The hold ends with that paint (Resume), a
// paint that needs more rows, the window's part growing (ShowAt), the decode abandoned, or Stop.
void PictureJobs::HoldUntilPainted(TPictureJob& Job, int32_t Rows) {
  std::unique_lock<std::mutex> Guard(FLock);
  FChanged.wait(Guard, [&] {
    return FResumed || FStopping || Job.Cancel.Raised() || Rows < Job.ViewRows ||
           Job.RowsAsked > Rows;
  });
}

void PictureJobs::WorkInFront() {
  const std::shared_ptr<void> Worker = FHost.EnterWorker();
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard,
                  [this] { return FStopping || (FFront && !FFront->Running && !FFront->Done); });
    if (FStopping) return;
    const std::shared_ptr<TPictureJob> Job = FFront;
    if (Job->Cancel.Raised()) {
      Job->Done = true;
      FChanged.notify_all();
      // Its open file and decoder go now, not when the last holder lets it go.
      Guard.unlock();
      Job->Open = TOpenPicture();
      Guard.lock();
      continue;
    }
    Run(*Job, Guard);
  }
}

void PictureJobs::WorkBehind() {
  const std::shared_ptr<void> Worker = FHost.EnterWorker();
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard, [this] { return FStopping || (FResumed && !FQueue.empty()); });
    if (FStopping) return;
    const std::shared_ptr<TPictureJob> Job = FQueue.front();
    FQueue.pop_front();
    Job->Done = false;
    Run(*Job, Guard);
  }
}

void PictureJobs::ReadAhead(const TStringList& Entries, TSize FitInto) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::shared_ptr<TPictureJob>> Kept;
    for (size_t I = 0; I < Entries.size() && I < 2; ++I) {
      auto It = std::find_if(FAhead.begin(), FAhead.end(),
                             [&](const auto& Job) { return Job->Entry == Entries[I]; });
      std::shared_ptr<TPictureJob> Job = It == FAhead.end() ? nullptr : *It;
      const bool Queued = Job && std::find(FQueue.begin(), FQueue.end(), Job) != FQueue.end();
      if (!Job) {
        Job = std::make_shared<TPictureJob>();
        Job->Entry = Entries[I];
        Job->FitInto = FitInto;
        FQueue.push_back(Job);
      } else if (HasRoom(FitInto) && Job->FitInto != FitInto && !Queued && !Job->Running) {
        // A picture read for another view is fitted again, not decoded again.
        Job->FitInto = FitInto;
        FQueue.push_back(Job);
      } else if (!Job->Running) {
        Job->FitInto = FitInto;
      }
      Kept.push_back(Job);
    }
    for (const auto& Job : FAhead) {
      if (std::find(Kept.begin(), Kept.end(), Job) == Kept.end() && !Job->Wanted) {
        Job->Cancel.Raise();
      }
    }
    std::erase_if(FQueue, [&](const auto& Job) {
      return std::find(Kept.begin(), Kept.end(), Job) == Kept.end();
    });
    FAhead = std::move(Kept);
  }
  FChanged.notify_all();
}

void PictureJobs::WaitIdle() {
  std::unique_lock<std::mutex> Guard(FLock);
  FChanged.wait(Guard, [this] {
    return FBusy == 0 && (FQueue.empty() || !FResumed) && (!FFront || FFront->Done);
  });
}

int PictureJobs::Decodes() {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FDecodes;
}

size_t PictureJobs::Held() {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FAhead.size();
}

bool PictureJobs::ShowAt(TPictureJob& Job, TViewPart View) {
  bool Waits = false;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    if (Job.ViewBeforeHeader && !Job.HeaderRead) {
      Job.ViewBeforeHeader = View;
      return false;
    }
    const int32_t Rows = Job.Done || !Job.HeaderRead ? 0 : RowsShown(View, Job.Shown);
    if (Rows <= Job.ViewRows) return false;
    Job.ViewRows = Rows;
    // Told anew once its rows are there: told only for the smaller part, the window would show
    // its background until the whole picture was decoded.
    Waits = Job.Rows < Rows;
    if (Waits) Job.ViewTold = false;
  }
  FChanged.notify_all();
  return Waits;
}

void PictureJobs::Abandon(TPictureJob& Job) {
  TOpenPicture Kept;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Job.Cancel.Raise();
    // A moving picture's decoder kept for its frames goes now, not with the job.
    if (Job.Done && !Job.Running) Kept = std::move(Job.Open);
  }
  FChanged.notify_all();
}

void PictureJobs::TellShown() {
  std::function<void()> Notify;
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    Notify = FNotify;
  }
  if (Notify) Notify();
}

bool PictureJobs::Finished(const TPictureJob& Job) {
  const std::lock_guard<std::mutex> Guard(FLock);
  return Job.Done;
}

TSize PictureJobs::ShownSize(const TPictureJob& Job) {
  const std::lock_guard<std::mutex> Guard(FLock);
  return Job.HeaderRead ? Job.Shown : TSize{};
}

bool PictureJobs::ShowsView(const TPictureJob& Job) {
  const std::lock_guard<std::mutex> Guard(FLock);
  return Job.Done || Job.Rows >= Job.ViewRows;
}

TPixelView PictureJobs::WaitForRows(TPictureJob& Job, int32_t Count) {
  std::unique_lock<std::mutex> Guard(FLock);
  if (Count > Job.RowsAsked) {
    Job.RowsAsked = Count;
    FChanged.notify_all();
  }
  FChanged.wait(Guard, [&] { return Job.Done || Job.Rows >= Count; });
  if (Job.Done) return {};
  TPixelView Pixels = Job.Pixels;
  Pixels.Height = Job.Rows;
  return Pixels;
}

}  // namespace orvi
