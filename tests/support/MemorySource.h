#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "pictures/ByteSource.h"

namespace orvi::test {

// A file's bytes in memory, read as a file is; Reading runs before every read, and once the
// cancel flag is up the source refuses to read, as the viewer's own sources do.
class TMemorySource : public IByteSource {
 public:
  explicit TMemorySource(std::string Bytes, const TCancel* Cancel = nullptr)
      : FBytes(std::move(Bytes)), FCancel(Cancel) {}
  size_t Read(void* Into, size_t Count) override {
    if (Reading) Reading();
    if (FCancel && FCancel->Raised()) throw TCancelled();
    const size_t Now = std::min<size_t>(Count, FBytes.size() - FPosition);
    std::memcpy(Into, FBytes.data() + FPosition, Now);
    FPosition += Now;
    return Now;
  }
  void Seek(uint64_t Offset) override {
    if (Offset > FBytes.size()) throw Exception("a seek past the end");
    FPosition = static_cast<size_t>(Offset);
  }
  uint64_t Position() const override { return FPosition; }
  uint64_t Size() const override { return FBytes.size(); }

  std::function<void()> Reading;

 private:
  std::string FBytes;
  size_t FPosition = 0;
  const TCancel* FCancel;
};

}  // namespace orvi::test
