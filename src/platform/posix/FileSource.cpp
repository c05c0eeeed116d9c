/*
 * Reads a picture file through a descriptor it owns, at a position of its own. Both constructors
 * fix the size and refuse an empty or non-regular file; Read then advances the position and Seek
 * sets it, up to that size.
 */
#include "platform/posix/FileSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/FileAccess.h"

namespace orvi {

namespace {

// The size of the regular, non-empty file on Descriptor; 0 for anything else.
uint64_t PictureFileSize(int Descriptor) {
  struct stat Status {};
  if (fstat(Descriptor, &Status) != 0 || !S_ISREG(Status.st_mode)) return 0;
  return static_cast<uint64_t>(Status.st_size);
}

}  // namespace

TFileSource::TFileSource(const std::string& FileName, const TCancel* Cancel) : FCancel(Cancel) {
  FDescriptor = OpenRegularFile(FileName).Release();
  if (FDescriptor < 0) throw Exception("no regular file to open: " + FileName);
  FSize = PictureFileSize(FDescriptor);
  if (FSize == 0) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    close(FDescriptor);
    throw Exception("not a picture file: " + FileName);
  }
}

TFileSource::TFileSource(int Descriptor) : FDescriptor(Descriptor), FCancel(nullptr) {
  FSize = PictureFileSize(FDescriptor);
  if (FSize == 0) {
    // The descriptor is taken even on failure: the caller must not close it again.
    close(FDescriptor);
    throw Exception("not a picture file");
  }
}

TFileSource::~TFileSource() { close(FDescriptor); }

size_t TFileSource::Read(void* Into, size_t Count) {
  if (FCancel && FCancel->Raised()) throw TCancelled();
  ssize_t Done = 0;
  do {
    // pread leaves the descriptor's own offset alone, and may give fewer bytes than Count.
    Done = pread(FDescriptor, Into, Count, static_cast<off_t>(FPosition));
  } while (Done < 0 && errno == EINTR);
  if (Done < 0) throw Exception("cannot read the picture file");
  FPosition += static_cast<uint64_t>(Done);
  return static_cast<size_t>(Done);
}

void TFileSource::Seek(uint64_t Offset) {
  if (Offset > FSize) throw Exception("cannot seek in the picture file");
  FPosition = Offset;
}

}  // namespace orvi
