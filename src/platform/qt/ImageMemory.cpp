#include "platform/qt/ImageMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "base/Types.h"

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

void ReleaseToSpare(void* Info) {
  TMapping* Previous = nullptr;
  {
    const std::lock_guard<std::mutex> Guard(SpareLock);
    Previous = std::exchange(Spare, static_cast<TMapping*>(Info));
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

// An image over Mapping, which the image lets go of with Release. A shape the toolkit refuses
// does not take the memory over: it is given back at once, not kept for the next picture.
QImage ImageOver(TMapping* Mapping, QSize Size, qsizetype BytesPerLine, QImage::Format Format,
                 QImageCleanupFunction Release) {
  QImage Image(static_cast<uchar*>(Mapping->Address), Size.width(), Size.height(), BytesPerLine,
               Format, Release, Mapping);
  if (Image.isNull()) {
    Unmap(Mapping);
    throw Exception("the picture's shape cannot be held");
  }
  return Image;
}

void ReleaseShared(void* Info) { Unmap(static_cast<TMapping*>(Info)); }

TMapping* MapShared(int Descriptor, size_t Length) {
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  return new TMapping{Address, Length};
}

}  // namespace

qsizetype BytesPerLineOf(int Width, QImage::Format Format) {
  const int Depth = QImage(1, 1, Format).depth();
  // The toolkit counts a row's bits in an int: a wider picture (a damaged header's hundred
  // million pixels) is refused before any memory is mapped for it.
  if (qint64{Width} * Depth > std::numeric_limits<int>::max()) {
    throw Exception("the picture's shape cannot be held");
  }
  return ((static_cast<qsizetype>(Width) * Depth + 31) / 32) * 4;
}

QImage AllocateImage(QSize Size, QImage::Format Format, bool Blank) {
  const qsizetype BytesPerLine = BytesPerLineOf(Size.width(), Format);
  const auto Length = static_cast<size_t>(BytesPerLine * Size.height());
  if (Size.isEmpty() || Length == 0) return QImage(Size, Format);
  return ImageOver(TakeOrMap(Length, Blank), Size, BytesPerLine, Format, ReleaseToSpare);
}

TSharedPixels SharedImageToFill(QSize Size, QImage::Format Format) {
  if (Size.isEmpty()) throw Exception("the picture's shape cannot be held");
  const qsizetype BytesPerLine = BytesPerLineOf(Size.width(), Format);
  const auto Length = static_cast<size_t>(BytesPerLine * Size.height());
  TDescriptor Descriptor(memfd_create("orvi-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (Descriptor.Get() < 0 || ftruncate(Descriptor.Get(), static_cast<off_t>(Length)) != 0 ||
      fcntl(Descriptor.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    throw std::bad_alloc();
  }
  QImage Image =
      ImageOver(MapShared(Descriptor.Get(), Length), Size, BytesPerLine, Format, ReleaseShared);
  return {std::move(Image), std::move(Descriptor)};
}

QImage SharedImage(int Descriptor, QSize Size, QImage::Format Format) {
  if (Size.isEmpty()) throw Exception("the picture's shape cannot be held");
  const qsizetype BytesPerLine = BytesPerLineOf(Size.width(), Format);
  const auto Length = static_cast<size_t>(BytesPerLine * Size.height());
  struct stat Status {};
  if (fstat(Descriptor, &Status) != 0 || static_cast<uint64_t>(Status.st_size) != Length) {
    throw Exception("the shared pixels are not the picture's size");
  }
  return ImageOver(MapShared(Descriptor, Length), Size, BytesPerLine, Format, ReleaseShared);
}

}  // namespace orvi
