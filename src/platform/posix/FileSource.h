#pragma once

#include <string>

#include "pictures/ByteSource.h"

namespace orvi {

// A regular, non-empty file opened by its byte name (so every name the file system allows
// opens); anything else is not opened (OpenRegularFile). Throws Exception for it.
class TFileSource : public IByteSource {
 public:
  TFileSource(const std::string& FileName, const TCancel* Cancel);
  // The file open on Descriptor, which it takes: read from its start by position, whatever the
  // process that opened it has read of it.
  explicit TFileSource(int Descriptor);
  ~TFileSource() override;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  size_t Read(void* Into, size_t Count) override;
  void Seek(uint64_t Offset) override;
  uint64_t Position() const override { return FPosition; }
  uint64_t Size() const override { return FSize; }
  // The open file, for a decoder in another process to read on its own.
  int Descriptor() const { return FDescriptor; }

 private:
  int FDescriptor = -1;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;
  const TCancel* FCancel;
};

}  // namespace orvi
