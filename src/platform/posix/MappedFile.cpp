/*
 * Maps a whole file read-only for the object's lifetime, or nothing when a check fails.
 */
#include "platform/posix/MappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/posix/FileAccess.h"

namespace orvi {

TMappedFile::TMappedFile(const std::string& FileName, size_t MaxBytes) {
  const TDescriptor File = OpenRegularFile(FileName);
  struct stat Status {};
  if (File.Get() >= 0 && fstat(File.Get(), &Status) == 0 && Status.st_size > 0 &&
      static_cast<uint64_t>(Status.st_size) <= MaxBytes) {
    FLength = static_cast<size_t>(Status.st_size);
    // The mapping stays valid once the descriptor is closed.
    FAddress = mmap(nullptr, FLength, PROT_READ, MAP_PRIVATE, File.Get(), 0);
  }
}

TMappedFile::~TMappedFile() {
  if (Mapped()) munmap(FAddress, FLength);
}

// A failed mmap gives MAP_FAILED, not null, so both are tested.
bool TMappedFile::Mapped() const { return FAddress != nullptr && FAddress != MAP_FAILED; }

}  // namespace orvi
