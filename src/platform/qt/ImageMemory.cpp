#include "platform/qt/ImageMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "viewer/Types.h"

namespace orvi {
namespace {

struct TMapping {
  void* Address;
  size_t Length;
};

void Unmap(void* Info) {
  auto* Mapping = static_cast<TMapping*>(Info);
  munmap(Mapping->Address, Mapping->Length);
  delete Mapping;
}

}  // namespace

FileMapping::FileMapping(const std::string& FileName) {
  // Non-blocking, so that a named pipe given as a picture fails instead of hanging.
  const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) throw Exception("cannot open " + FileName);
  struct stat Status {};
  const bool Regular = fstat(Fd, &Status) == 0 && S_ISREG(Status.st_mode) && Status.st_size > 0;
  void* Address = Regular ? mmap(nullptr, static_cast<size_t>(Status.st_size), PROT_READ,
                                 MAP_PRIVATE | MAP_POPULATE, Fd, 0)
                          : MAP_FAILED;
  close(Fd);
  if (Address == MAP_FAILED) throw Exception("cannot map " + FileName);
  FData = static_cast<const char*>(Address);
  FSize = static_cast<qsizetype>(Status.st_size);
}

FileMapping::~FileMapping() { munmap(const_cast<char*>(FData), static_cast<size_t>(FSize)); }

QImage AllocateImage(QSize Size, QImage::Format Format) {
  const int Depth = QImage(1, 1, Format).depth();
  const qsizetype BytesPerLine = ((static_cast<qsizetype>(Size.width()) * Depth + 31) / 32) * 4;
  const auto Length = static_cast<size_t>(BytesPerLine * Size.height());
  if (Size.isEmpty() || Length == 0) return QImage(Size, Format);
  void* Address = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Address == MAP_FAILED) throw std::bad_alloc();
  madvise(Address, Length, MADV_HUGEPAGE);
  return QImage(static_cast<uchar*>(Address), Size.width(), Size.height(), BytesPerLine, Format,
                Unmap, new TMapping{Address, Length});
}

}  // namespace orvi
