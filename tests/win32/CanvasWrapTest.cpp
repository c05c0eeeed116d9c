#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Canvas.h"

namespace orvi::test {
namespace {

constexpr TColor Grey = 0x808080;
constexpr TColor Red = 0x0000FF;
constexpr UINT Dpi = 96;

// The back buffer's pixels after drawing Text in red at X, Y over grey, the room being the
// whole canvas as the window's overlay has it.
class TDrawn {
 public:
  TDrawn(int32_t Width, int32_t Height, int32_t X, int32_t Y, const std::string& Text)
      : Width(Width), Height(Height) {
    TWin32Canvas Canvas;
    Canvas.Prepare(Width, Height, Dpi);
    Canvas.SetBrushColor(Grey);
    Canvas.Clear();
    Canvas.SetFontColor(Red);
    Canvas.TextRect({0, 0, Width, Height}, X, Y, Text);
    GdiFlush();
    const auto* Bits = reinterpret_cast<const uint32_t*>(Canvas.Bits());
    Pixels.assign(Bits, Bits + static_cast<size_t>(Width) * Height);
  }

  bool Ink(int32_t X, int32_t Y) const {
    return (Pixels[static_cast<size_t>(Y) * Width + X] & 0xFFFFFF) != Grey;
  }
  int64_t InkCount() const {
    int64_t Count = 0;
    for (int32_t Y = 0; Y < Height; ++Y) {
      for (int32_t X = 0; X < Width; ++X) Count += Ink(X, Y);
    }
    return Count;
  }
  // The lowest row with ink, or -1.
  int32_t LowestInk() const {
    for (int32_t Y = Height - 1; Y >= 0; --Y) {
      for (int32_t X = 0; X < Width; ++X) {
        if (Ink(X, Y)) return Y;
      }
    }
    return -1;
  }

  int32_t Width;
  int32_t Height;
  std::vector<uint32_t> Pixels;
};

// The canvas's font as the window has it, for measuring a text's width on one line.
struct TMeasure {
  TMeasure() { Canvas.Prepare(1, 1, Dpi); }
  int32_t Width(const std::string& Text) {
    const std::wstring Wide = Utf8ToWide(Text);
    SIZE Size{};
    GetTextExtentPoint32W(Canvas.Dc(), Wide.c_str(), static_cast<int>(Wide.size()), &Size);
    return Size.cx;
  }
  int32_t LineHeight() {
    TEXTMETRICW Metrics{};
    GetTextMetricsW(Canvas.Dc(), &Metrics);
    return Metrics.tmHeight;
  }
  TWin32Canvas Canvas;
};

// A path with no space, its folders named by number, the picture's name at its end.
std::string LongPath(size_t Length, char Separator) {
  const std::string Name = "the-last-picture.png";
  std::string Path = "C:";
  for (int Folder = 0; Path.size() + Name.size() + 1 < Length; ++Folder) {
    Path += Separator + std::string("folder") + std::to_string(Folder);
  }
  return Path.substr(0, Length - Name.size() - 1) + Separator + Name;
}

struct TFullCase {
  const char* Name;
  std::string Text;
};

void PrintTo(const TFullCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WrapShowsAllTest : public ::testing::TestWithParam<TFullCase> {};

// Text wider than the window goes on below, down to its last character: the window shows as much
// ink as the text drawn on one line in a room wide enough for it.
TEST_P(WrapShowsAllTest, NothingIsCutAtTheRightEdge) {
  const std::string& Text = GetParam().Text;
  TMeasure Measure;
  const int32_t OneLine = Measure.Width(Text);
  const TDrawn Wide(OneLine + 20, 600, 0, 0, Text);
  const TDrawn Narrow(673, 600, 0, 0, Text);
  ASSERT_GT(OneLine, 2 * 673);
  EXPECT_GE(Narrow.LowestInk(), 2 * Measure.LineHeight());
  // Glyphs that touch on one line may be parted by a break, never the other way.
  EXPECT_GE(Narrow.InkCount(), Wide.InkCount());
  EXPECT_LT(Narrow.InkCount(), Wide.InkCount() * 101 / 100);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrapShowsAllTest,
    ::testing::Values(TFullCase{"WindowsPath", "File: " + LongPath(390, '\\')},
                      TFullCase{"SlashedPath", "File: " + LongPath(390, '/')},
                      TFullCase{"FailureLine", "Cannot open \"" + LongPath(390, '\\') + "\"."},
                      TFullCase{"OneWordLongerThanTheLine", std::string(300, 'n') + ".png"},
                      TFullCase{"Overlay", "1 / 1\r\n\r\nFile: " + LongPath(390, '\\') +
                                               "\r\n  @ " + LongPath(390, '\\') +
                                               "\r\nWidth: 4\r\nHeight: 3\r\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TBreakCase {
  const char* Name;
  std::string Text;
  // The same text with its line breaks made by hand.
  std::string Broken;
  // The room is as wide as this text and a pixel.
  std::string Room;
};

void PrintTo(const TBreakCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WrapBreaksTest : public ::testing::TestWithParam<TBreakCase> {};

// A line is broken after a space, a path separator or a hyphen when one fits on it; a word longer
// than the line is broken after the last character that fits.
TEST_P(WrapBreaksTest, WhereTheLinesEnd) {
  const TBreakCase& Case = GetParam();
  TMeasure Measure;
  const int32_t Width = Measure.Width(Case.Room) + 1;
  const TDrawn Expected(Width, 200, 0, 0, Case.Broken);
  ASSERT_GT(Expected.InkCount(), 0);
  EXPECT_TRUE(TDrawn(Width, 200, 0, 0, Case.Text).Pixels == Expected.Pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrapBreaksTest,
    ::testing::Values(TBreakCase{"AfterBackslash", "C:\\pictures\\summer\\seaside\\name.png",
                                 "C:\\pictures\\summer\\seaside\\\r\nname.png",
                                 "C:\\pictures\\summer\\seaside\\nam"},
                      TBreakCase{"AfterSlash", "/home/pictures/summer/seaside/name.png",
                                 "/home/pictures/summer/seaside/\r\nname.png",
                                 "/home/pictures/summer/seaside/nam"},
                      TBreakCase{"AfterHyphen", "summer-holidays-by-the-seaside",
                                 "summer-holidays-by-the-\r\nseaside",
                                 "summer-holidays-by-the-sea"},
                      TBreakCase{"NotBetweenHyphenAndDigit", "seaside-2024-summer",
                                 "seaside-20\r\n24-summer", "seaside-20"},
                      TBreakCase{"AfterSpaces", "Cannot   open", "Cannot\r\nopen", "Cannot  o"},
                      TBreakCase{"LeadingSpacesKept", "  @ C:\\pictures\\summer\\name.png",
                                 "  @ C:\\pictures\\summer\\\r\nname.png",
                                 "  @ C:\\pictures\\summer\\na"},
                      TBreakCase{"InsideAnOverlongWord", "abcdefghijklmnopqrstuvwxyz",
                                 "abcdefghijklmnop\r\nqrstuvwxyz", "abcdefghijklmnop"},
                      TBreakCase{"BareLineFeeds", "File: a.png\nWidth: 4",
                                 "File: a.png\r\nWidth: 4", "File: a.png Width"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The overlay's shadow is the text drawn a pixel or two aside: it must break where the text does,
// whatever the window's width, or the white lines would stand on black ones of other words.
TEST(WrapShadow, BreaksWhereTheTextDoes) {
  const std::string Text = "Cannot open \"" + LongPath(390, '\\') +
                           "\".\r\nFile: " + std::string(200, 'w') + "\r\n  @ " +
                           LongPath(300, '/');
  for (int32_t Width = 300; Width < 340; ++Width) {
    const TDrawn Text00(Width, 300, 0, 0, Text);
    const TDrawn Text22(Width, 300, 2, 2, Text);
    int64_t Differing = 0;
    for (int32_t Y = 2; Y < 300; ++Y) {
      for (int32_t X = 2; X < Width; ++X) Differing += Text22.Ink(X, Y) != Text00.Ink(X - 2, Y - 2);
    }
    EXPECT_EQ(Differing, 0) << "in a window " << Width << " wide";
  }
}

// However long the text, only what can show is laid out, ten times as a paint does: a path of 32 k
// characters and a failure line of 20 megabytes are drawn down to the window's last line.
TEST(WrapLongText, FillsTheWindowToItsLastLine) {
  TMeasure Measure;
  for (const std::string& Text :
       {LongPath(32767, '\\'), "Cannot open \"" + std::string(size_t{20} << 20, 'a') + "\"."}) {
    for (int32_t Pass = 0; Pass < 10; ++Pass) {
      const TDrawn Drawn(1920, 1080, Pass % 3, Pass / 3 % 3, Text);
      EXPECT_GE(Drawn.LowestInk(), 1080 - 2 * Measure.LineHeight());
    }
  }
}

}  // namespace
}  // namespace orvi::test
