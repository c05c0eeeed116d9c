#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/ImageMemory.h"

namespace orvi {
namespace {

// The length of the mapping of this process that holds Address; 0 where none does.
size_t MappingAround(const void* Address) {
  const auto At = reinterpret_cast<uintptr_t>(Address);
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);) {
    std::istringstream Range(Line);
    uintptr_t Start = 0;
    uintptr_t End = 0;
    char Dash = 0;
    Range >> std::hex >> Start >> Dash >> End;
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

}  // namespace
}  // namespace orvi
