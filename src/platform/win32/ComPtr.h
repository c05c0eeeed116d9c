#pragma once

#include <objbase.h>

#include <utility>

namespace orvi {

// Holds one reference to a COM interface and releases it on every path out.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() { Reset(); }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  TComPtr(TComPtr&& Other) noexcept : FPointer(std::exchange(Other.FPointer, nullptr)) {}
  TComPtr& operator=(TComPtr&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FPointer = std::exchange(Other.FPointer, nullptr);
    }
    return *this;
  }

  T* Get() const { return FPointer; }
  T* operator->() const { return FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }
  // For a call that hands out a new reference: whatever was held is released first.
  T** Out() {
    Reset();
    return &FPointer;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (FPointer) std::exchange(FPointer, nullptr)->Release();
  }
  // The same object under another of its interfaces; empty when it has none such.
  template <typename U>
  TComPtr<U> As() const {
    TComPtr<U> Other;
    if (FPointer) FPointer->QueryInterface(__uuidof(U), Other.OutVoid());
    return Other;
  }

 private:
  T* FPointer = nullptr;
};

// COM for the thread that makes it, from construction to destruction. Throws Exception when
// COM cannot be started on the thread.
class TComScope {
 public:
  TComScope();
  ~TComScope();
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;
};

}  // namespace orvi
