#include <gtest/gtest.h>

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
    if (Start <= At && At < End) return End - Start;
  }
  return 0;
}

TEST(PixelMemory, APicturesMemoryServesTheNextOfItsSizeAndIsGivenBackForASmallerOne) {
  constexpr size_t Big = size_t{4096} * 4096 * 4;
  const uint8_t* BigBits = nullptr;
  {
    const TPixelBuffer First = AllocatePixels({4096, 4096}, TPixelFormat::Rgb32, MappedPixels);
    BigBits = First.Bits();
    EXPECT_GE(MappingAround(BigBits), Big);
  }
  {
    const TPixelBuffer Next = AllocatePixels({4000, 4096}, TPixelFormat::Rgb32, MappedPixels);
    EXPECT_EQ(Next.Bits(), BigBits) << "the pages already touched are used again";
  }
  const TPixelBuffer Small = AllocatePixels({640, 480}, TPixelFormat::Rgb32, MappedPixels);
  EXPECT_LT(MappingAround(BigBits), Big) << "the big picture's memory is given back";
}

TEST(PixelMemory, AShapeNoMemoryCanHoldIsAnErrorBeforeAnyMemoryIsTaken) {
  // A damaged header's sizes: more bytes than an address reaches, or no pixels at all.
  int Taken = 0;
  const TPixelAllocator Counted = [&Taken](size_t Length, bool Blank) {
    ++Taken;
    return MappedPixels(Length, Blank);
  };
  for (const TSize Shape : {TSize{INT32_MAX, INT32_MAX}, TSize{0, 480}, TSize{640, -2}}) {
    EXPECT_THROW(AllocatePixels(Shape, TPixelFormat::Rgb32, Counted), Exception)
        << Shape.Width << " x " << Shape.Height;
  }
  EXPECT_EQ(Taken, 0);
  const TPixelBuffer Small = AllocatePixels({640, 480}, TPixelFormat::Rgb32, Counted);
  EXPECT_EQ(Taken, 1);
}

}  // namespace
}  // namespace orvi
