/*
 * Checks how pixel memory is reused, returned and refused, by comparing buffer addresses and by
 * looking up this process's mappings in /proc. Scopes decide when a buffer is let go, so the next
 * request can find its memory free. The shared variant maps one descriptor twice to play both
 * sides, and a counting allocator shows whether memory was requested at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "base/Types.h"
#include "platform/posix/PixelMemory.h"

namespace orvi {
namespace {

// The address ranges of this process's mappings, start to end.
std::set<std::pair<uintptr_t, uintptr_t>> Mappings() {
  std::ifstream Maps("/proc/self/maps");
  std::set<std::pair<uintptr_t, uintptr_t>> Ranges;
  for (std::string Line; std::getline(Maps, Line);) {
    // A line begins with two hexadecimal addresses joined by a dash, such as 1000-3000. Dash takes
    // up the separator, and the rest of the line is ignored.
    std::istringstream Range(Line);
    uintptr_t Start = 0;
    uintptr_t End = 0;
    char Dash = 0;
    Range >> std::hex >> Start >> Dash >> End;
    Ranges.emplace(Start, End);
  }
  return Ranges;
}

// The length of the mapping of this process that holds Address; 0 where none does.
size_t MappingAround(const void* Address) {
  const auto At = reinterpret_cast<uintptr_t>(Address);
  for (const auto& [Start, End] : Mappings()) {
    // The end address is exclusive, so an address equal to End belongs to the next mapping, if
    // there is one.
    if (Start <= At && At < End) return End - Start;
  }
  return 0;
}

TEST(PixelMemory, APicturesMemoryServesTheNextOfItsSizeAndIsGivenBackForASmallerOne) {
  constexpr size_t Big = size_t{4096} * 4096 * 4;
  // Kept after its buffer is gone, but just compared and looked up, never read through.
  const uint8_t* BigBits = nullptr;
  {
    const TPixelBuffer First = AllocatePixels({4096, 4096}, TPixelFormat::Rgb32, MappedPixels);
    BigBits = First.Bits();
    EXPECT_GE(MappingAround(BigBits), Big);
  }
  {
    // Needs 65,536,000 bytes against the 67,108,864 of the first picture, so it fits into the
    // memory just let go.
    const TPixelBuffer Next = AllocatePixels({4000, 4096}, TPixelFormat::Rgb32, MappedPixels);
    EXPECT_EQ(Next.Bits(), BigBits) << "the pages already touched are used again";
  }
  const TPixelBuffer Small = AllocatePixels({640, 480}, TPixelFormat::Rgb32, MappedPixels);
  // The lookup gives 0 if nothing is mapped there any more, or the length of a smaller mapping
  // that has since taken the address. Both are below Big.
  EXPECT_LT(MappingAround(BigBits), Big) << "the big picture's memory is given back";
}

TEST(PixelMemory, SharedPixelsLetGoOfServeTheNextPictureClearedAndTheOtherSideSeesThemWhole) {
  const uint8_t* FirstBits = nullptr;
  {
    const TSharedPixels First = SharedPixelsToFill({1024, 768}, TPixelFormat::Rgb32);
    FirstBits = First.Pixels.Bits();
    // A second mapping of the same descriptor stands for the other side. It fills the memory with
    // nonzero bytes, so leftovers would show in the next picture.
    const TPixelBuffer Written =
        SharedPixels(First.Descriptor.Get(), {1024, 768}, TPixelFormat::Rgb32);
    std::fill_n(Written.Bits(), 1024 * 768 * 4, uint8_t{0xAB});
  }
  // A little smaller: the same memory, longer than the picture, which the other side accepts.
  const TSharedPixels Next = SharedPixelsToFill({1000, 768}, TPixelFormat::Rgb32);
  EXPECT_EQ(Next.Pixels.Bits(), FirstBits) << "the pages already there are used again";
  const size_t Length = size_t{1000} * 768 * 4;
  EXPECT_EQ(std::count(Next.Pixels.Bits(), Next.Pixels.Bits() + Length, 0), Length)
      << "no pixel of the last picture shows in the next";
  const TPixelBuffer Seen = SharedPixels(Next.Descriptor.Get(), {1000, 768}, TPixelFormat::Rgb32);
  EXPECT_EQ(Seen.Height(), 768);
  // The memory was made for 1024 x 768, or 3,145,728 bytes, while this shape needs 4,194,304.
  EXPECT_THROW(SharedPixels(Next.Descriptor.Get(), {1024, 1024}, TPixelFormat::Rgb32), Exception)
      << "a picture larger than the memory";
}

TEST(PixelMemory, AShapeNoMemoryCanHoldIsAnErrorBeforeAnyMemoryIsTaken) {
  // A damaged header's sizes: more bytes than an address reaches, or no pixels at all.
  int Taken = 0;
  const TPixelAllocator Counted = [&Taken](size_t Length, bool Blank) {
    ++Taken;
    return MappedPixels(Length, Blank);
  };
  // The first shape comes to just under 2^64 bytes at 4 per pixel. That still fits an unsigned
  // 64-bit number, so a test for wrapping alone would not catch it.
  for (const TSize Shape : {TSize{INT32_MAX, INT32_MAX}, TSize{0, 480}, TSize{640, -2}}) {
    EXPECT_THROW(AllocatePixels(Shape, TPixelFormat::Rgb32, Counted), Exception)
        << Shape.Width << " x " << Shape.Height;
  }
  EXPECT_EQ(Taken, 0);
  // A usable shape raises the count to 1, which shows that the zero above came from refusal and
  // not from a counter that is never called.
  const TPixelBuffer Small = AllocatePixels({640, 480}, TPixelFormat::Rgb32, Counted);
  EXPECT_EQ(Taken, 1);
}

}  // namespace
}  // namespace orvi
