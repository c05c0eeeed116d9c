#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Types.h"

namespace orvi {

// Raised from another thread to abandon a decode nobody needs any more; every decoder looks at
// it between row batches (or scans), and a byte source refuses to read once it is up.
class TCancel {
 public:
  void Raise() { FRaised.store(true, std::memory_order_relaxed); }
  bool Raised() const { return FRaised.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> FRaised{false};
};

// What a decode abandoned through its TCancel throws.
class TCancelled : public Exception {
 public:
  TCancelled() : Exception("decode abandoned") {}
};

// The bytes of a picture file, read front to back with an occasional seek.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Up to Count bytes into Into; 0 only at the end. Throws Exception on a read error and
  // TCancelled once the decode is abandoned.
  virtual size_t Read(void* Into, size_t Count) = 0;
  // Throws Exception when Offset lies past the end.
  virtual void Seek(uint64_t Offset) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
};

// A regular, non-empty file opened by its byte name (so every name the file system allows
// opens), without blocking on a named pipe. Throws Exception for anything else.
class TFileSource : public IByteSource {
 public:
  TFileSource(const std::string& FileName, const TCancel* Cancel);
  ~TFileSource() override;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  size_t Read(void* Into, size_t Count) override;
  void Seek(uint64_t Offset) override;
  uint64_t Position() const override { return FPosition; }
  uint64_t Size() const override { return FSize; }

 private:
  int FDescriptor = -1;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;
  const TCancel* FCancel;
};

}  // namespace orvi
