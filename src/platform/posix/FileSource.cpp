#include "platform/posix/FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvi {

TFileSource::TFileSource(const std::string& FileName, const TCancel* Cancel) : FCancel(Cancel) {
  // Non-blocking, so that a named pipe given as a picture fails instead of hanging.
  FDescriptor = open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (FDescriptor < 0) throw Exception("cannot open " + FileName);
  struct stat Status {};
  if (fstat(FDescriptor, &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_size == 0) {
    close(FDescriptor);
    throw Exception("not a picture file: " + FileName);
  }
  fcntl(FDescriptor, F_SETFL, fcntl(FDescriptor, F_GETFL) & ~O_NONBLOCK);
  FSize = static_cast<uint64_t>(Status.st_size);
}

TFileSource::~TFileSource() { close(FDescriptor); }

size_t TFileSource::Read(void* Into, size_t Count) {
  if (FCancel && FCancel->Raised()) throw TCancelled();
  ssize_t Done = 0;
  do {
    Done = read(FDescriptor, Into, Count);
  } while (Done < 0 && errno == EINTR);
  if (Done < 0) throw Exception("cannot read the picture file");
  FPosition += static_cast<uint64_t>(Done);
  return static_cast<size_t>(Done);
}

void TFileSource::Seek(uint64_t Offset) {
  if (Offset > FSize || lseek(FDescriptor, static_cast<off_t>(Offset), SEEK_SET) < 0) {
    throw Exception("cannot seek in the picture file");
  }
  FPosition = Offset;
}

}  // namespace orvi
