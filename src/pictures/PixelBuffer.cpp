/*
 * Sizes, wraps and slices pixel memory: a shape becomes a checked byte count, an allocator
 * supplies that much, and the buffer shares its ownership with each copy or slice.
 */
#include "pictures/PixelBuffer.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace orvi {

TPixelMemory HeapPixels(size_t Length, bool Blank) {
  void* Address = Blank ? std::calloc(Length, 1) : std::malloc(Length);
  if (!Address) throw std::bad_alloc();
  // Should the shared_ptr fail to allocate its own bookkeeping, it frees Address before throwing.
  return {static_cast<uint8_t*>(Address), Length, std::shared_ptr<void>(Address, std::free)};
}

size_t PixelBytes(TSize Size) {
  if (Size.Width <= 0 || Size.Height <= 0) throw Exception("the picture's shape cannot be held");
  // Two sides of up to 2^31 make no more than 2^62 pixels; four bytes each fit in 64 bits.
  const uint64_t Bytes = uint64_t(Size.Width) * uint64_t(Size.Height) * 4;
  // Half the range keeps byte offsets within a signed pointer difference: with 32-bit addresses
  // 23170 x 23170 passes, 23171 x 23171 does not.
  if (Bytes > std::numeric_limits<size_t>::max() / 2) {
    throw Exception("the picture's shape cannot be held");
  }
  return static_cast<size_t>(Bytes);
}

TPixelBuffer::TPixelBuffer(TSize Size, TPixelFormat Format, TPixelMemory Memory)
    : FSize(Size), FFormat(Format), FMemory(std::move(Memory)) {
  // Memory longer than the shape needs is accepted.
  if (!FMemory.Address || PixelBytes(Size) > FMemory.Length) {
    throw Exception("the picture's shape cannot be held");
  }
}

TPixelBuffer TPixelBuffer::Rows(int32_t First, int32_t Last) const {
  // At width 100, rows 16 to 32 start 6400 bytes in and span 6400; an empty range throws in the
  // constructor.
  TPixelMemory Part{Row(First), static_cast<size_t>((Last - First) * Stride()), FMemory.Owner};
  return {{FSize.Width, Last - First}, FFormat, std::move(Part)};
}

TPixelView TPixelBuffer::View() const {
  // No owner is passed along, so a buffer must keep the memory alive meanwhile.
  return {FMemory.Address, FSize.Width, FSize.Height, Stride(),
          FFormat == TPixelFormat::Argb32Premultiplied};
}

TPixelBuffer AllocatePixels(TSize Size, TPixelFormat Format, const TPixelAllocator& Allocate,
                            bool Blank) {
  const size_t Length = PixelBytes(Size);
  return {Size, Format, Allocate(Length, Blank)};
}

}  // namespace orvi
