#pragma once

#include <unistd.h>

#include <utility>

namespace orvi {

// An open descriptor, closed with this; -1 for none.
class TDescriptor {
 public:
  explicit TDescriptor(int Descriptor = -1) : FDescriptor(Descriptor) {}
  ~TDescriptor() {
    if (FDescriptor >= 0) close(FDescriptor);
  }
  TDescriptor(TDescriptor&& Other) noexcept : FDescriptor(std::exchange(Other.FDescriptor, -1)) {}
  TDescriptor& operator=(TDescriptor&& Other) noexcept {
    std::swap(FDescriptor, Other.FDescriptor);
    return *this;
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FDescriptor; }
  // The descriptor, no longer closed with this.
  int Release() { return std::exchange(FDescriptor, -1); }

 private:
  int FDescriptor;
};

}  // namespace orvi
