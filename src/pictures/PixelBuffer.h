#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "base/Types.h"

namespace orvi {

// Four bytes a pixel, read as one native 32-bit word 0xAARRGGBB: blue, green, red, alpha in
// memory on every system the viewer runs on, which is what the screen takes.
enum class TPixelFormat : uint8_t {
  // The alpha byte is 0xFF.
  Rgb32,
  // Alpha as decoded, the colours not yet multiplied by it.
  Argb32,
  // What a picture with alpha is painted from.
  Argb32Premultiplied,
};

// One pixel as a native word, 0xAARRGGBB.
using TPixel = uint32_t;

constexpr TPixel PixelOf(uint32_t Red, uint32_t Green, uint32_t Blue, uint32_t Alpha = 0xFF) {
  return Alpha << 24 | Red << 16 | Green << 8 | Blue;
}

// Memory for pixels, handed out by whoever runs the decode (mapped pages kept for reuse, memory
// shared with another process, the heap); Owner lets go of it when the last holder does.
struct TPixelMemory {
  uint8_t* Address = nullptr;
  size_t Length = 0;
  std::shared_ptr<void> Owner;
};

// Makes Length bytes of pixel memory, all zero with Blank, else as they come; throws
// std::bad_alloc when there is none.
using TPixelAllocator = std::function<TPixelMemory(size_t Length, bool Blank)>;

// Pixel memory from the heap.
TPixelMemory HeapPixels(size_t Length, bool Blank);

// A picture's pixels in memory the caller supplied, rows packed, four bytes a pixel. Copies share
// the memory; a null buffer has none, and neither has one moved from.
class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  // Size must be positive on both sides; throws Exception for a shape whose bytes do not fit in
  // the memory or in an address.
  TPixelBuffer(TSize Size, TPixelFormat Format, TPixelMemory Memory);
  TPixelBuffer(const TPixelBuffer&) = default;
  TPixelBuffer& operator=(const TPixelBuffer&) = default;
  TPixelBuffer(TPixelBuffer&& Other) noexcept
      : FSize(std::exchange(Other.FSize, {})),
        FFormat(Other.FFormat),
        FMemory(std::exchange(Other.FMemory, {})) {}
  TPixelBuffer& operator=(TPixelBuffer&& Other) noexcept {
    FSize = std::exchange(Other.FSize, {});
    FFormat = Other.FFormat;
    FMemory = std::exchange(Other.FMemory, {});
    return *this;
  }

  bool IsNull() const { return !FMemory.Address; }
  int32_t Width() const { return FSize.Width; }
  int32_t Height() const { return FSize.Height; }
  TSize Size() const { return FSize; }
  int64_t Stride() const { return int64_t{FSize.Width} * 4; }
  TPixelFormat Format() const { return FFormat; }
  bool HasAlpha() const { return FFormat != TPixelFormat::Rgb32; }
  // The same bytes taken as another format (once alpha is premultiplied where the pixels lie).
  void Reinterpret(TPixelFormat Format) { FFormat = Format; }

  uint8_t* Bits() const { return FMemory.Address; }
  uint8_t* Row(int32_t Y) const { return FMemory.Address + Y * Stride(); }
  // Rows First to Last (exclusive), over the same memory.
  TPixelBuffer Rows(int32_t First, int32_t Last) const;
  // For a canvas to copy from: premultiplied alpha or none.
  TPixelView View() const;

 private:
  TSize FSize;
  TPixelFormat FFormat = TPixelFormat::Rgb32;
  TPixelMemory FMemory;
};

// The bytes a picture of Size takes; throws Exception for a shape no memory can hold.
size_t PixelBytes(TSize Size);

// A picture of Size in memory from Allocate (zero with Blank).
TPixelBuffer AllocatePixels(TSize Size, TPixelFormat Format, const TPixelAllocator& Allocate,
                            bool Blank = false);

}  // namespace orvi
