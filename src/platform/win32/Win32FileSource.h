#pragma once

#include <windows.h>

#include <string>

#include "pictures/ByteSource.h"

namespace orvi {

// A regular file opened for reading by its UTF-8 name, shared with writers and deleters as
// Explorer shares it. Throws Exception for anything else: a folder, a device, a name that does
// not open. A name that reaches a device or a pipe (NamesDevice) is not opened at all.
class TWin32FileSource : public IByteSource {
 public:
  TWin32FileSource(const std::string& FileName, const TCancel* Cancel);
  ~TWin32FileSource() override;
  TWin32FileSource(const TWin32FileSource&) = delete;
  TWin32FileSource& operator=(const TWin32FileSource&) = delete;
  size_t Read(void* Into, size_t Count) override;
  void Seek(uint64_t Offset) override;
  uint64_t Position() const override { return FPosition; }
  uint64_t Size() const override { return FSize; }
  // For a decoder of the system's that opens the file itself.
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  HANDLE FFile = INVALID_HANDLE_VALUE;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;
  const TCancel* FCancel;
};

}  // namespace orvi
