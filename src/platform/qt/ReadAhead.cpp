#include "platform/qt/ReadAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "platform/qt/QtPicture.h"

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

}  // namespace

struct ReadAhead::TEntry {
  std::string FileName;
  bool BeforeToolkit = false;
  bool Done = false;
  std::optional<TIdentity> Identity;
  std::optional<QImage> Image;
};

ReadAhead::ReadAhead(qint64 MaxBytes) : FMaxBytes(MaxBytes), FWorker([this] { Work(); }) {}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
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

void ReadAhead::Prefetch(const std::vector<std::string>& FileNames) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    std::vector<std::shared_ptr<TEntry>> Kept;
    for (size_t I = 0; I < FileNames.size() && I < 2; ++I) {
      std::shared_ptr<TEntry> Entry = Find(FileNames[I]);
      if (!Entry) {
        Entry = std::make_shared<TEntry>();
        Entry->FileName = FileNames[I];
        FQueue.push_back(Entry);
      }
      Kept.push_back(Entry);
    }
    FEntries = std::move(Kept);
    std::erase_if(FQueue, [this](const auto& Queued) { return !Find(Queued->FileName); });
  }
  FChanged.notify_all();
}

std::optional<QImage> ReadAhead::Take(const std::string& FileName) {
  std::unique_lock<std::mutex> Guard(FLock);
  const std::shared_ptr<TEntry> Entry = Find(FileName);
  if (!Entry) return std::nullopt;
  FChanged.wait(Guard, [&] { return Entry->Done; });
  std::erase(FEntries, Entry);
  Guard.unlock();
  if (!Entry->Image || !Entry->Identity || IdentityOf(FileName) != Entry->Identity) {
    return std::nullopt;
  }
  return std::move(Entry->Image);
}

void ReadAhead::WaitIdle() {
  std::unique_lock<std::mutex> Guard(FLock);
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

void ReadAhead::Work() {
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
    if (FStopping) return;
    const std::shared_ptr<TEntry> Entry = FQueue.front();
    FQueue.pop_front();
    FBusy = true;
    Guard.unlock();
    Entry->Identity = IdentityOf(Entry->FileName);
    try {
      std::optional<QImage> Image = Entry->BeforeToolkit
                                        ? DecodeWithoutPlugins(Entry->FileName, FMaxBytes)
                                        : DecodePicture(Entry->FileName, FMaxBytes);
      if (Image) PrepareForPaint(*Image);
      Entry->Image = std::move(Image);
    } catch (const std::exception&) {
      // The step onto it decodes it again and shows the failure as usual.
    }
    Guard.lock();
    ++FDecodes;
    Entry->Done = true;
    FBusy = false;
    FChanged.notify_all();
  }
}

}  // namespace orvi
