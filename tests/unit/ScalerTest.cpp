#include <gtest/gtest.h>

#include <vector>

#include "pictures/Scaler.h"

namespace orvi::test {
namespace {

TPixelBuffer Filled(TSize Size, const std::vector<uint8_t>& Values) {
  TPixelBuffer Image = AllocatePixels(Size, TPixelFormat::Rgb32, HeapPixels);
  for (size_t I = 0; I < Values.size(); ++I) {
    for (int C = 0; C < 4; ++C) Image.Bits()[I * 4 + C] = Values[I];
  }
  return Image;
}

std::vector<uint8_t> FirstChannel(const TPixelBuffer& Image) {
  std::vector<uint8_t> Values;
  const int64_t Bytes = Image.IsNull() ? 0 : Image.Stride() * Image.Height();
  for (int64_t I = 0; I < Bytes; I += 4) Values.push_back(Image.Bits()[I]);
  return Values;
}

// A first pixel of 255, the rest 0.
std::vector<uint8_t> Spike(size_t Count) {
  std::vector<uint8_t> Values(Count, 0);
  Values.front() = 255;
  return Values;
}

struct TScaleCase {
  TSize From;
  std::vector<uint8_t> Source;
  TSize To;
  std::vector<uint8_t> Expected;
};

class ScaleTest : public ::testing::TestWithParam<TScaleCase> {};

// Each reduced pixel is the average of what it covers, parts of pixels weighed by their part;
// an enlarged one lies between its neighbours; a side kept is copied.
TEST_P(ScaleTest, SmoothScaling) {
  const TScaleCase& Case = GetParam();
  const TPixelBuffer Scaled = ScaledSmoothly(Filled(Case.From, Case.Source), Case.To, HeapPixels);
  EXPECT_EQ(Scaled.Width(), Case.To.Width);
  EXPECT_EQ(Scaled.Height(), Case.To.Height);
  EXPECT_EQ(FirstChannel(Scaled), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleTest,
    ::testing::Values(TScaleCase{{4, 2}, {0, 100, 200, 40, 20, 60, 0, 0}, {2, 1}, {45, 60}},
                      TScaleCase{{3, 1}, {0, 90, 180}, {2, 1}, {30, 150}},
                      // Weights that do not divide evenly still add up to one, both ways.
                      TScaleCase{
                          {3, 3}, std::vector<uint8_t>(9, 255), {2, 2}, {255, 255, 255, 255}},
                      TScaleCase{{7, 1}, std::vector<uint8_t>(7, 1), {3, 1}, {1, 1, 1}},
                      // Far reduced, every row still counts for its share: 255 / 100.
                      TScaleCase{{1, 100}, Spike(100), {1, 1}, {3}},
                      TScaleCase{{1, 1000}, Spike(1000), {1, 1}, {0}},
                      TScaleCase{{2, 1}, {0, 200}, {4, 1}, {0, 50, 150, 200}},
                      TScaleCase{{1, 3}, {10, 20, 30}, {1, 3}, {10, 20, 30}},
                      TScaleCase{{2, 2}, {0, 0, 0, 0}, {0, 0}, {}}));

}  // namespace
}  // namespace orvi::test
