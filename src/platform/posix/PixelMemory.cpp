#include "platform/posix/PixelMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace orvi {
namespace {

struct TMapping {
  void* Address;
  size_t Length;
};

void Unmap(TMapping* Mapping) {
  munmap(Mapping->Address, Mapping->Length);
  delete Mapping;
}

// The pixels of the last picture freed, kept for the next one of about the same size: its pages
// are already touched, so decoding into them skips the page faults that cost more than the
// decode itself. Only one is kept, and a spare that does not fit is given back at once.
std::mutex SpareLock;
TMapping* Spare = nullptr;

void ReleaseToSpare(TMapping* Mapping) {
  TMapping* Previous = nullptr;
  {
    const std::lock_guard<std::mutex> Guard(SpareLock);
    Previous = std::exchange(Spare, Mapping);
  }
  if (Previous) Unmap(Previous);
}

bool Fits(const TMapping& Mapping, size_t Length) {
  return Mapping.Length >= Length && Mapping.Length - Length <= Length / 4;
}

TMapping* TakeOrMap(size_t Length, bool Blank) {
  TMapping* Unfit = nullptr;
  {
    const std::lock_guard<std::mutex> Guard(SpareLock);
    if (Spare && Fits(*Spare, Length)) {
      TMapping* Reused = std::exchange(Spare, nullptr);
      // Another picture's pixels must never show where a decoder writes nothing.
      if (Blank) std::memset(Reused->Address, 0, Length);
      return Reused;
    }
    Unfit = std::exchange(Spare, nullptr);
  }
  if (Unfit) Unmap(Unfit);
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return new TMapping{Address, Length};
}

TPixelMemory MemoryOver(TMapping* Mapping, void (*Release)(TMapping*)) {
  return {static_cast<uint8_t*>(Mapping->Address), Mapping->Length,
          std::shared_ptr<void>(Mapping,
                                [Release](void* Info) { Release(static_cast<TMapping*>(Info)); })};
}

TPixelMemory MapShared(int Descriptor, size_t Length) {
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return MemoryOver(new TMapping{Address, Length}, Unmap);
}

}  // namespace

TPixelMemory MappedPixels(size_t Length, bool Blank) {
  return MemoryOver(TakeOrMap(Length, Blank), ReleaseToSpare);
}

TSharedPixels SharedPixelsToFill(TSize Size, TPixelFormat Format) {
  const size_t Length = PixelBytes(Size);
  TDescriptor Descriptor(memfd_create("orvi-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (Descriptor.Get() < 0 || ftruncate(Descriptor.Get(), static_cast<off_t>(Length)) != 0 ||
      fcntl(Descriptor.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    throw std::bad_alloc();
  }
  TPixelBuffer Pixels(Size, Format, MapShared(Descriptor.Get(), Length));
  return {std::move(Pixels), std::move(Descriptor)};
}

TPixelBuffer SharedPixels(int Descriptor, TSize Size, TPixelFormat Format) {
  const size_t Length = PixelBytes(Size);
  struct stat Status {};
  if (fstat(Descriptor, &Status) != 0 || static_cast<uint64_t>(Status.st_size) != Length) {
    throw Exception("the shared pixels are not the picture's size");
  }
  return {Size, Format, MapShared(Descriptor, Length)};
}

}  // namespace orvi
