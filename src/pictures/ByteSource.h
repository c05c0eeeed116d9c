#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

}  // namespace orvi
