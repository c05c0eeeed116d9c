#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "base/Types.h"
#include "platform/qt/ImageMemory.h"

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

TEST(ImageMemory, APicturesMemoryServesTheNextOfItsSizeAndIsGivenBackForASmallerOne) {
  constexpr size_t Big = size_t{4096} * 4096 * 4;
  const uchar* BigBits = nullptr;
  {
    const QImage First = AllocateImage(QSize(4096, 4096), QImage::Format_RGB32);
    BigBits = First.constBits();
    EXPECT_GE(MappingAround(BigBits), Big);
  }
  {
    const QImage Next = AllocateImage(QSize(4000, 4096), QImage::Format_RGB32);
    EXPECT_EQ(Next.constBits(), BigBits) << "the pages already touched are used again";
  }
  const QImage Small = AllocateImage(QSize(640, 480), QImage::Format_RGB32);
  EXPECT_LT(MappingAround(BigBits), Big) << "the big picture's memory is given back";
}

TEST(ImageMemory, AShapeTheToolkitRefusesIsAnErrorAndItsMemoryIsNotKept) {
  // A damaged bitmap's header: two rows of a hundred million pixels, whose bits per row the
  // toolkit cannot count.
  constexpr int Wide = 0x06000003;
  const auto Before = Mappings();
  EXPECT_THROW(AllocateImage(QSize(Wide, 2), QImage::Format_RGB32), Exception);
  const QImage Small = AllocateImage(QSize(640, 480), QImage::Format_RGB32);
  // The refused picture's pages, whole: a mapping of just that length is what would stay.
  const size_t Refused = size_t{2} * Wide * 4;
  for (const auto& [Start, End] : Mappings()) {
    const bool OfThatLength = End - Start >= Refused && End - Start < Refused + (size_t{4} << 20);
    EXPECT_FALSE(OfThatLength && !Before.count({Start, End}))
        << "the refused shape's memory stays mapped at " << std::hex << Start;
  }
}

}  // namespace
}  // namespace orvi
