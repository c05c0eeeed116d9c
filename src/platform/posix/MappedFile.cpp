/*
 * Maps a whole file read-only for the object's lifetime. Mapped() has to be checked before
 * Bytes(), because a failed mmap leaves FLength set and FAddress at MAP_FAILED.
 */
#include "platform/posix/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace orvi {

TMappedFile::TMappedFile(const std::string& FileName, size_t MaxBytes) {
  // Non-blocking, so that a named pipe fails instead of hanging; only regular files map.
  const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) return;
  struct stat Status {};
  if (fstat(Fd, &Status) == 0 && S_ISREG(Status.st_mode) && Status.st_size > 0 &&
      static_cast<uint64_t>(Status.st_size) <= MaxBytes) {
    FLength = static_cast<size_t>(Status.st_size);
    FAddress = mmap(nullptr, FLength, PROT_READ, MAP_PRIVATE, Fd, 0);
  }
  // The mapping stays valid without the descriptor, so only the destructor's munmap is left to do.
  close(Fd);
}

TMappedFile::~TMappedFile() {
  if (Mapped()) munmap(FAddress, FLength);
}

bool TMappedFile::Mapped() const { return FAddress != nullptr && FAddress != MAP_FAILED; }

}  // namespace orvi
