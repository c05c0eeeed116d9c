#include "viewer/FolderReader.h"

#include <exception>

namespace orvi {

TFolderReader::TFolderReader(TDone Done) : FDone(std::move(Done)) {}

TFolderReader::~TFolderReader() {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TFolderReader::Read(const std::string& Folder, TRead Read) {
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    FWanted.emplace(Folder, std::move(Read));
    // Started at the first reading: most windows never see their folder change.
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  }
  FChanged.notify_all();
}

void TFolderReader::Run() {
  std::unique_lock<std::mutex> Guard(FLock);
  while (true) {
    FChanged.wait(Guard, [this] { return FStopping || FWanted.has_value(); });
    if (FStopping) return;
    const auto [Folder, Read] = std::move(*FWanted);
    FWanted.reset();
    Guard.unlock();
    std::optional<TStringList> Entries;
    try {
      Entries = Read(Folder);
    } catch (const std::exception&) {
      // Told as nothing read: the catalogue stays as it was.
    }
    FDone(Folder, std::move(Entries));
    Guard.lock();
  }
}

}  // namespace orvi
