#include "platform/posix/PixelMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace orvi {
namespace {

struct TMapping {
  void* Address;
  size_t Length;
  // The shared object mapped, kept open for a picture whose memory is handed out again.
  int Descriptor = -1;
};

void Unmap(TMapping* Mapping) {
  munmap(Mapping->Address, Mapping->Length);
  if (Mapping->Descriptor >= 0) close(Mapping->Descriptor);
  delete Mapping;
}

// The last mapping of a shared object frees its pages as it goes: about 20 ms for a 6000 x 4000
// picture, which the window's thread would spend on each step away from a large picture. One
// thread of its own unmaps them behind, in the order they were let go of.
class TUnmapBehind {
 public:
  void Add(TMapping* Mapping) {
    {
      const std::lock_guard<std::mutex> Guard(FLock);
      FWaiting.push_back(Mapping);
      if (!FStarted) {
        std::thread([this] { Run(); }).detach();
        FStarted = true;
      }
    }
    FAdded.notify_one();
  }

 private:
  [[noreturn]] void Run() {
    std::unique_lock<std::mutex> Guard(FLock);
    while (true) {
      FAdded.wait(Guard, [this] { return !FWaiting.empty(); });
      TMapping* Next = FWaiting.front();
      FWaiting.pop_front();
      Guard.unlock();
      Unmap(Next);
      Guard.lock();
    }
  }

  std::mutex FLock;
  std::condition_variable FAdded;
  std::deque<TMapping*> FWaiting;
  bool FStarted = false;
};

void UnmapBehind(TMapping* Mapping) {
  // Never destroyed: its thread waits on it until the process ends.
  static auto* const Behind = new TUnmapBehind;
  Behind->Add(Mapping);
}

// The pixels of the last picture freed, kept for the next one of about the same size: its pages
// are already touched, so decoding into them skips the page faults that cost more than the
// decode itself. Only one is kept of each kind (the viewer's own memory, and memory shared with
// a decoder process), and a spare that does not fit is given back at once.
std::mutex SpareLock;
TMapping* Spare = nullptr;
TMapping* SharedSpare = nullptr;

void KeepAsSpare(TMapping*& Kept, TMapping* Mapping) {
  TMapping* Previous = nullptr;
  {
    const std::lock_guard<std::mutex> Guard(SpareLock);
    Previous = std::exchange(Kept, Mapping);
  }
  if (Previous) UnmapBehind(Previous);
}

void ReleaseToSpare(TMapping* Mapping) { KeepAsSpare(Spare, Mapping); }
void ReleaseToSharedSpare(TMapping* Mapping) { KeepAsSpare(SharedSpare, Mapping); }

bool Fits(const TMapping& Mapping, size_t Length) {
  return Mapping.Length >= Length && Mapping.Length - Length <= Length / 4;
}

// The spare in Kept when it fits Length, cleared with Blank: another picture's pixels must never
// show where a decoder writes nothing. Null when it does not fit, and an unfit one is unmapped
// first, so that the two pictures' memory is never held at once.
TMapping* TakeSpare(TMapping*& Kept, size_t Length, bool Blank) {
  TMapping* Unfit = nullptr;
  {
    const std::lock_guard<std::mutex> Guard(SpareLock);
    if (Kept && Fits(*Kept, Length)) {
      TMapping* Reused = std::exchange(Kept, nullptr);
      if (Blank) std::memset(Reused->Address, 0, Length);
      return Reused;
    }
    Unfit = std::exchange(Kept, nullptr);
  }
  if (Unfit) Unmap(Unfit);
  return nullptr;
}

TMapping* TakeOrMap(size_t Length, bool Blank) {
  if (TMapping* Reused = TakeSpare(Spare, Length, Blank)) return Reused;
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return new TMapping{Address, Length};
}

// A new shared memory object of Length, sealed at that length so that the other side can
// neither shrink it under the mapping nor grow it.
TMapping* MapNewShared(size_t Length) {
  TDescriptor Descriptor(memfd_create("orvi-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (Descriptor.Get() < 0 || ftruncate(Descriptor.Get(), static_cast<off_t>(Length)) != 0 ||
      fcntl(Descriptor.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    throw std::bad_alloc();
  }
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor.Get(), 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return new TMapping{Address, Length, Descriptor.Release()};
}

TPixelMemory MemoryOver(TMapping* Mapping, void (*Release)(TMapping*)) {
  return {static_cast<uint8_t*>(Mapping->Address), Mapping->Length,
          std::shared_ptr<void>(Mapping,
                                [Release](void* Info) { Release(static_cast<TMapping*>(Info)); })};
}

TPixelMemory MapShared(int Descriptor, size_t Length) {
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return MemoryOver(new TMapping{Address, Length}, UnmapBehind);
}

}  // namespace

TPixelMemory MappedPixels(size_t Length, bool Blank) {
  return MemoryOver(TakeOrMap(Length, Blank), ReleaseToSpare);
}

TSharedPixels SharedPixelsToFill(TSize Size, TPixelFormat Format) {
  const size_t Length = PixelBytes(Size);
  TMapping* Mapping = TakeSpare(SharedSpare, Length, true);
  if (!Mapping) Mapping = MapNewShared(Length);
  TDescriptor Descriptor(fcntl(Mapping->Descriptor, F_DUPFD_CLOEXEC, 0));
  TPixelBuffer Pixels(Size, Format, MemoryOver(Mapping, ReleaseToSharedSpare));
  if (Descriptor.Get() < 0) throw std::bad_alloc();
  return {std::move(Pixels), std::move(Descriptor)};
}

TPixelBuffer SharedPixels(int Descriptor, TSize Size, TPixelFormat Format) {
  const size_t Length = PixelBytes(Size);
  struct stat Status {};
  if (fstat(Descriptor, &Status) != 0 || Status.st_size < 0 ||
      static_cast<uint64_t>(Status.st_size) < Length) {
    throw Exception("the shared pixels are smaller than the picture");
  }
  return {Size, Format, MapShared(Descriptor, Length)};
}

}  // namespace orvi
