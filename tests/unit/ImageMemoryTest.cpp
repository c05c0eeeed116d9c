/*
 * Checks that AllocateImage keeps a freed picture's memory for the next one and lets it go when
 * that would waste it. The image's address shows reuse, and the kernel's list of this process's
 * mappings shows release, so these tests need Linux's /proc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/ImageMemory.h"
#include "base/Types.h"

namespace orvi {
namespace {

// The length of the mapping of this process that holds Address; 0 where none does.
size_t MappingAround(const void* Address) {
  // Each line starts with a range such as 7f00-7f80 in hexadecimal; the end is exclusive, hence
  // the strict comparison below.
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

// Looks at the whole process, for a block whose address the test never learns.
size_t LargestMapping() {
  std::ifstream Maps("/proc/self/maps");
  size_t Largest = 0;
  for (std::string Line; std::getline(Maps, Line);) {
    std::istringstream Range(Line);
    uintptr_t Start = 0;
    uintptr_t End = 0;
    char Dash = 0;
    Range >> std::hex >> Start >> Dash >> End;
    Largest = std::max<size_t>(Largest, End - Start);
  }
  return Largest;
}

TEST(ImageMemory, APicturesMemoryServesTheNextOfItsSizeAndIsGivenBackForASmallerOne) {
  constexpr size_t Big = size_t{4096} * 4096 * 4;
  const uchar* BigBits = nullptr;
  {
    // The inner block destroys First before the next allocation; while it lived, its memory could
    // not be handed on.
    const QImage First = AllocateImage(QSize(4096, 4096), QImage::Format_RGB32);
    BigBits = First.constBits();
    EXPECT_GE(MappingAround(BigBits), Big);
  }
  {
    // 4000 x 4096 needs 62.5 MiB and so fits into the 64 MiB left by First.
    const QImage Next = AllocateImage(QSize(4000, 4096), QImage::Format_RGB32);
    EXPECT_EQ(Next.constBits(), BigBits) << "the pages already touched are used again";
  }
  const QImage Small = AllocateImage(QSize(640, 480), QImage::Format_RGB32);
  // BigBits is only compared as an address, never read. A smaller mapping may have taken its
  // place, so the test asks for less than Big, not for 0.
  EXPECT_LT(MappingAround(BigBits), Big) << "the big picture's memory is given back";
}

TEST(ImageMemory, AShapeTheToolkitRefusesIsAnErrorAndItsMemoryIsNotKept) {
  // A damaged bitmap's header: two rows of a hundred million pixels, whose bits per row the
  // toolkit cannot count.
  constexpr int Wide = 0x06000003;
  // 0x06000003 pixels of 32 bits make 3,221,225,568 bits a row, more than an int holds.
  EXPECT_THROW(AllocateImage(QSize(Wide, 2), QImage::Format_RGB32), Exception);
  // This allocation is what releases the refused block, so it must come before the measurement.
  const QImage Small = AllocateImage(QSize(640, 480), QImage::Format_RGB32);
  EXPECT_LT(LargestMapping(), size_t{2} * Wide * 4)
      << "the refused shape's memory is given back once the next picture has its own";
}

}  // namespace
}  // namespace orvi
