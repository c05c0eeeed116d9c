/*
 * Runs one worker thread over a queue of pictures, and hands each finished result out at most
 * once. FEntries holds the entries that can still be taken, FQueue those waiting for the worker;
 * they share the same objects, so an entry dropped from both lives on while the worker has it.
 * FLock guards both lists and the flags but is released during decoding and scaling. FChanged
 * serves both directions: it wakes the worker for work or stopping, and callers when an entry is
 * done.
 */
#include "platform/qt/ReadAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/qt/QtPicture.h"
#include "viewer/ViewGeometry.h"

namespace orvi {
namespace {

// What tells a file that was read from one that changed or was replaced since.
using TIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long>;

std::optional<TIdentity> IdentityOf(const std::string& FileName) {
  struct stat Status {};
  if (stat(FileName.c_str(), &Status) != 0) return std::nullopt;
  return TIdentity{Status.st_dev, Status.st_ino, Status.st_size, Status.st_mtim.tv_sec,
                   Status.st_mtim.tv_nsec};
}

// Done on the worker, so that a step in the fitted view paints without scaling anything.
void FitInto(ReadAhead::TDecoded& Decoded, QSize Box) {
  if (!Box.isValid() || Decoded.Image.isNull()) return;
  const TSize Fit =
      FitSize(Decoded.Image.width(), Decoded.Image.height(), Box.width(), Box.height());
  const QSize Size(Fit.Width, Fit.Height);
  // A refit whose size comes out the same keeps the copy already held.
  if (Decoded.Fitted.size() != Size) Decoded.Fitted = ScaledSmoothly(Decoded.Image, Size);
}

}  // namespace

// The worker alone writes Identity and Decoded, and only while Done is false; the other fields
// are guarded by the lock.
struct ReadAhead::TEntry {
  std::string FileName;
  bool BeforeToolkit = false;
  QSize FitInto;
  bool Done = false;
  // Stays true after the first run, while Done turns false again whenever the worker takes the
  // entry up for a refit.
  bool Tried = false;
  std::optional<TIdentity> Identity;
  std::optional<TDecoded> Decoded;
};

// FWorker is declared last, so the lock, the lists and the flags exist before the thread starts
// using them.
ReadAhead::ReadAhead(qint64 MaxBytes) : FMaxBytes(MaxBytes), FWorker([this] { Work(); }) {}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    // Set under the lock: otherwise the worker could check its condition, miss the notification
    // and sleep on, and the join would never return.
    FStopping = true;
    FQueue.clear();
  }
  FChanged.notify_all();
  FWorker.join();
}

std::shared_ptr<ReadAhead::TEntry> ReadAhead::Find(const std::string& FileName) {
  const auto It = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const auto& Entry) { return Entry->FileName == FileName; });
  return It == FEntries.end() ? nullptr : *It;
}

bool ReadAhead::Queued(const std::shared_ptr<TEntry>& Entry) const {
  return std::find(FQueue.begin(), FQueue.end(), Entry) != FQueue.end();
}

void ReadAhead::PrefetchFirst(const std::string& FileName) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    const auto Entry = std::make_shared<TEntry>();
    Entry->FileName = FileName;
    Entry->BeforeToolkit = true;
    FEntries = {Entry};
    FQueue = {Entry};
  }
  FChanged.notify_all();
}

void ReadAhead::Prefetch(const std::vector<std::string>& FileNames, QSize FitInto) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::shared_ptr<TEntry>> Kept;
    for (size_t I = 0; I < FileNames.size() && I < 2; ++I) {
      std::shared_ptr<TEntry> Entry = Find(FileNames[I]);
      if (!Entry) {
        Entry = std::make_shared<TEntry>();
        Entry->FileName = FileNames[I];
      }
      // A picture read for another view is fitted again, not decoded again.
      if (!Queued(Entry) && (!Entry->Tried || (FitInto.isValid() && Entry->FitInto != FitInto))) {
        FQueue.push_back(Entry);
      }
      Entry->FitInto = FitInto;
      Kept.push_back(Entry);
    }
    FEntries = std::move(Kept);
    // Find now searches the new list, so this must follow the assignment above; work queued for
    // files no longer wanted is dropped.
    std::erase_if(FQueue, [this](const auto& Queued) { return !Find(Queued->FileName); });
  }
  FChanged.notify_all();
}

std::optional<ReadAhead::TDecoded> ReadAhead::Take(const std::string& FileName) {
  std::unique_lock<std::mutex> Guard(FLock);
  const std::shared_ptr<TEntry> Entry = Find(FileName);
  if (!Entry) return std::nullopt;
  // An entry still queued is waited for too, not just one being decoded.
  FChanged.wait(Guard, [&] { return Entry->Done; });
  std::erase(FEntries, Entry);
  std::erase(FQueue, Entry);
  Guard.unlock();
  // A file deleted since yields no identity, which differs from the stored one, so its picture is
  // refused as well.
  if (!Entry->Decoded || !Entry->Identity || IdentityOf(FileName) != Entry->Identity) {
    return std::nullopt;
  }
  return std::move(Entry->Decoded);
}

void ReadAhead::WaitIdle() {
  std::unique_lock<std::mutex> Guard(FLock);
  // The queue is already empty while its last entry is being decoded, hence FBusy.
  FChanged.wait(Guard, [this] { return FQueue.empty() && !FBusy; });
}

int ReadAhead::Decodes() {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FDecodes;
}

size_t ReadAhead::Held() {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FEntries.size();
}

void ReadAhead::Decode(TEntry& Entry) const {
  // Taken before the decode: a file changed meanwhile then fails the comparison in Take, rather
  // than passing old pixels off as the new file's.
  Entry.Identity = IdentityOf(Entry.FileName);
  try {
    std::optional<QImage> Image = Entry.BeforeToolkit
                                      ? DecodeWithoutPlugins(Entry.FileName, FMaxBytes)
                                      : DecodePicture(Entry.FileName, FMaxBytes);
    if (!Image) return;
    PrepareForPaint(*Image);
    Entry.Decoded = TDecoded{std::move(*Image), QImage()};
  } catch (const std::exception&) {
    // The step onto it decodes it again and shows the failure as usual.
  }
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
    if (FStopping) return;
    const std::shared_ptr<TEntry> Entry = FQueue.front();
    FQueue.pop_front();
    Entry->Done = false;
    FBusy = true;
    const bool FirstTime = !std::exchange(Entry->Tried, true);
    // Copied under the lock, as Prefetch may set another box while this one is being scaled to; it
    // then queues the entry again.
    const QSize Box = Entry->FitInto;
    Guard.unlock();
    if (FirstTime) Decode(*Entry);
    if (Entry->Decoded) FitInto(*Entry->Decoded, Box);
    Guard.lock();
    if (FirstTime) ++FDecodes;
    Entry->Done = true;
    FBusy = false;
    FChanged.notify_all();
  }
}

}  // namespace orvi
