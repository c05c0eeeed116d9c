/*
 * Checks how a text scale setting is parsed and how a font is enlarged by it, from tables of
 * inputs and expected results.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <limits>
#include <string>

#include "platform/qt/QtCanvas.h"

namespace orvi {
namespace {

TEST(TextScale, UsersScaleFactorIsReadAsQtReadsIt) {
  // Anything but a positive, finite number gives 1, also when letters follow the digits. Space
  // around the number is accepted, and 100 is held to 16.
  const struct {
    const char* Setting;
    double Scale;
  } Cases[] = {
      {nullptr, 1}, {"", 1},    {"2", 2},     {"1.5", 1.5}, {" 1.25\n", 1.25},
      {"1,5", 1},   {"two", 1}, {"2x", 1},    {"0", 1},     {"-2", 1},
      {"nan", 1},   {"inf", 1}, {"1e400", 1}, {"100", 16},  {"0.5", 0.5},
  };
  for (const auto& Case : Cases) {
    EXPECT_DOUBLE_EQ(TextScaleFactor(Case.Setting), Case.Scale)
        << (Case.Setting ? '"' + std::string(Case.Setting) + '"' : std::string("unset"));
  }
}

TEST(TextScale, FontGrowsInTheUnitItWasGivenIn) {
  QFont Points(QStringLiteral("Sans Serif"));
  Points.setPointSizeF(9);
  QFont Pixels(QStringLiteral("Sans Serif"));
  Pixels.setPixelSize(12);
  // Qt reports -1 for the unit a font's size was not set in, so each row also checks that the unit
  // is kept. 12 pixels at 0.01 still give 1.
  const struct {
    QFont Font;
    double Scale;
    double PointSize;
    int PixelSize;
  } Cases[] = {
      {Points, 1, 9, -1},  {Points, 2, 18, -1},   {Points, 1.5, 13.5, -1}, {Pixels, 1, -1, 12},
      {Pixels, 2, -1, 24}, {Pixels, 1.5, -1, 18}, {Pixels, 1.25, -1, 15},  {Pixels, 0.01, -1, 1},
  };
  for (const auto& Case : Cases) {
    const QFont Scaled = ScaledFont(Case.Font, Case.Scale);
    EXPECT_DOUBLE_EQ(Scaled.pointSizeF(), Case.PointSize) << Case.Scale;
    EXPECT_EQ(Scaled.pixelSize(), Case.PixelSize) << Case.Scale;
    EXPECT_EQ(Scaled.family(), Case.Font.family());
  }
}

}  // namespace
}  // namespace orvi
