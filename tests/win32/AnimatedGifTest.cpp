#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Win32Files.h"
#include "pictures/PictureDecoder.h"
#include "platform/win32/Win32PictureHost.h"

namespace orvi::test {
namespace {

// One frame of a GIF written here: its rectangle on the logical screen, what becomes of it
// (GIF's disposal method), its delay in hundredths of a second, and its pixels row by row (spaces
// between rows are left out): k black, r red, g green, b blue, '.' transparent.
struct TGifFrame {
  int Left;
  int Top;
  int Width;
  int Height;
  int Disposal;
  int Delay;
  const char* Pixels;
};

std::string Le16(int Value) {
  return {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)};
}

// The colour table's index of each letter; transparent pixels take black's index, which the
// frame then marks transparent.
std::vector<uint8_t> IndicesOf(const char* Pixels) {
  const std::string Table = "krgb";
  std::vector<uint8_t> Indices;
  for (const char* At = Pixels; *At; ++At) {
    if (*At != ' ') Indices.push_back(*At == '.' ? 0 : static_cast<uint8_t>(Table.find(*At)));
  }
  return Indices;
}

// The pixels as LZW codes of three bits, the smallest a four-colour table has, packed from the
// lowest bit: a clear code before every second pixel keeps the decoder's table too small for
// its codes to grow, so that no compressor is needed. In sub-blocks of at most 255 bytes.
std::string LzwData(const std::vector<uint8_t>& Indices) {
  constexpr uint32_t Clear = 4, End = 5;
  std::vector<uint32_t> Codes;
  for (size_t I = 0; I < Indices.size(); ++I) {
    if (I % 2 == 0) Codes.push_back(Clear);
    Codes.push_back(Indices[I]);
  }
  Codes.push_back(End);
  std::string Bytes;
  uint32_t Bits = 0;
  int Held = 0;
  for (const uint32_t Code : Codes) {
    Bits |= Code << Held;
    for (Held += 3; Held >= 8; Held -= 8, Bits >>= 8) Bytes += static_cast<char>(Bits & 0xFF);
  }
  if (Held > 0) Bytes += static_cast<char>(Bits & 0xFF);
  std::string Data(1, '\x02');
  for (size_t At = 0; At < Bytes.size(); At += 255) {
    const std::string Part = Bytes.substr(At, 255);
    Data += static_cast<char>(Part.size()) + Part;
  }
  return Data + '\0';
}

// A GIF89a of Screen with black, red, green and blue as its global colour table, another
// application's extension with OtherFirst, a NETSCAPE2.0 loop count when Loops is given, and
// Frames each with its graphic control extension.
std::string GifOf(TSize Screen, std::optional<int> Loops, const std::vector<TGifFrame>& Frames,
                  bool OtherFirst = false) {
  std::string Gif = "GIF89a" + Le16(Screen.Width) + Le16(Screen.Height) + "\xF1";
  Gif += std::string("\0\0", 2) + std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12);
  if (OtherFirst) Gif += std::string("\x21\xFF\x0BXMP DataXMP\x03xmp\0", 19);
  if (Loops) Gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(*Loops) + '\0';
  for (const TGifFrame& Frame : Frames) {
    const bool Transparent = std::strchr(Frame.Pixels, '.') != nullptr;
    Gif += std::string("\x21\xF9\x04", 3) + static_cast<char>(Frame.Disposal << 2 | Transparent) +
           Le16(Frame.Delay) + std::string("\0\0", 2);
    Gif += "\x2C" + Le16(Frame.Left) + Le16(Frame.Top) + Le16(Frame.Width) + Le16(Frame.Height) +
           '\0' + LzwData(IndicesOf(Frame.Pixels));
  }
  return Gif + '\x3B';
}

// The pixels as the letters of TGifFrame, rows apart by spaces; '?' for any other colour.
std::string ScreenOf(const TPixelBuffer& Image) {
  std::string Screen;
  for (int32_t Y = 0; Y < Image.Height(); ++Y) {
    if (Y > 0) Screen += ' ';
    for (int32_t X = 0; X < Image.Width(); ++X) {
      const TPixel Pixel = reinterpret_cast<const TPixel*>(Image.Row(Y))[X];
      const TPixel Colour = Pixel & 0xFFFFFF;
      Screen += Pixel >> 24 == 0                  ? '.'
                : Pixel >> 24 != 0xFF             ? '?'
                : Colour == 0                     ? 'k'
                : Colour == PixelOf(255, 0, 0, 0) ? 'r'
                : Colour == PixelOf(0, 255, 0, 0) ? 'g'
                : Colour == PixelOf(0, 0, 255, 0) ? 'b'
                                                  : '?';
    }
  }
  return Screen;
}

class GifTest : public ComTest {
 protected:
  // The decoder of the GIF written.
  IPictureDecoder& Open(const std::string& Gif) {
    const std::string Name = Folder / "moving.gif";
    WriteBytes(Name, Gif);
    Opened = Host.OpenPicture(Name, &Never, false);
    return *Opened.Decoder;
  }

  const TCancel Never;
  TWin32PictureHost Host;
  TTempFolder Folder;
  TOpenPicture Opened;
};

struct TFramesCase {
  const char* Name;
  TSize Screen;
  std::vector<TGifFrame> Frames;
  // The screen after each frame, and its delay in milliseconds.
  std::vector<std::string> Shown;
  std::vector<int32_t> Delays;
};

class GifFramesTest : public GifTest, public ::testing::WithParamInterface<TFramesCase> {};

// Each frame drawn over what the ones before left, as the viewer plays them: the first with the
// picture's rows, the others on a thread of the player's own. Past the last frame there is none,
// and the frames start again from a clear screen.
TEST_P(GifFramesTest, FramesDrawnInOrder) {
  const TFramesCase& Case = GetParam();
  IPictureDecoder& Decoder = Open(GifOf(Case.Screen, std::nullopt, Case.Frames));
  ASSERT_TRUE(Decoder.Header().Animated);
  TPixelBuffer First = Decoder.Allocate(HeapPixels);
  ASSERT_EQ(First.Size(), Case.Screen);
  ASSERT_EQ(First.Format(), TPixelFormat::Argb32);
  Decoder.DecodeRows(First, First.Height(), Never);
  std::vector<std::string> Shown{ScreenOf(First)};
  std::vector<int32_t> Delays{Decoder.FrameDelay()};
  bool PastLastWritten = true;
  std::string Again, Failure;
  std::thread Player([&] {
    try {
      TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
      // Bounded by the frames expected: a decoder that never ends stops here.
      while (Shown.size() <= Case.Shown.size() && Decoder.DecodeFrame(Frame, false, Never)) {
        Shown.push_back(ScreenOf(Frame));
        Delays.push_back(Decoder.FrameDelay());
      }
      const size_t Bytes = static_cast<size_t>(Frame.Stride()) * Frame.Height();
      std::memset(Frame.Bits(), 0x5A, Bytes);
      const std::vector<uint8_t> Marked(Frame.Bits(), Frame.Bits() + Bytes);
      PastLastWritten = Decoder.DecodeFrame(Frame, false, Never) ||
                        std::memcmp(Frame.Bits(), Marked.data(), Bytes) != 0;
      if (Decoder.DecodeFrame(Frame, true, Never)) Again = ScreenOf(Frame);
    } catch (const std::exception& Error) {
      Failure = Error.what();
    }
  });
  Player.join();
  EXPECT_EQ(Failure, "");
  EXPECT_EQ(Shown, Case.Shown);
  EXPECT_EQ(Delays, Case.Delays);
  EXPECT_FALSE(PastLastWritten);
  EXPECT_EQ(Again, Case.Shown.front());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GifFramesTest,
    ::testing::Values(
        TFramesCase{
            "ColoursAndDelays",
            {2, 1},
            {{0, 0, 2, 1, 0, 10, "rr"}, {0, 0, 2, 1, 0, 25, "gg"}, {0, 0, 2, 1, 0, 0, "bb"}},
            {"rr", "gg", "bb"},
            {100, 250, 0}},
        // The first frame leaves a column of the screen transparent, which starting again
        // clears anew.
        TFramesCase{"SmallerFramesOverThePrevious",
                    {3, 2},
                    {{0, 0, 2, 2, 1, 5, "rr rr"},
                     {1, 1, 2, 1, 0, 5, "gg"},
                     {0, 0, 1, 1, 1, 5, "b"},
                     {0, 0, 3, 2, 0, 5, "g.g .g."}},
                    {"rr. rr.", "rr. rgg", "br. rgg", "grg rgg"},
                    {50, 50, 50, 50}},
        TFramesCase{
            "BackgroundDisposalClears",
            {3, 2},
            {{0, 0, 3, 2, 0, 1, "rrr rrr"}, {1, 0, 2, 1, 2, 1, "gg"}, {0, 1, 1, 1, 0, 1, "b"}},
            {"rrr rrr", "rgg rrr", "r.. brr"},
            {10, 10, 10}},
        // What lay under the frame before it, not the first frame's pixels.
        TFramesCase{"PreviousDisposalRestores",
                    {3, 2},
                    {{0, 0, 3, 2, 0, 1, "rrr rrr"},
                     {0, 0, 3, 2, 1, 1, "ggg ggg"},
                     {0, 0, 2, 1, 3, 1, "bb"},
                     {2, 1, 1, 1, 0, 1, "r"}},
                    {"rrr rrr", "ggg ggg", "bbg ggg", "ggg ggr"},
                    {10, 10, 10, 10}},
        // A frame reaching past the screen's corner, disposed of to the previous pixels, then one
        // wholly beside the screen.
        TFramesCase{"FramesOutsideTheScreenClipped",
                    {3, 2},
                    {{0, 0, 2, 2, 0, 1, "rr rr"},
                     {2, 1, 3, 3, 3, 1, "bbb bbb bbb"},
                     {5, 5, 2, 2, 0, 1, "gg gg"}},
                    {"rr. rr.", "rr. rrb", "rr. rr."},
                    {10, 10, 10}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TLoopCase {
  const char* Name;
  std::optional<int> Loops;
  bool OtherFirst;
  int32_t Repeats;
};

class GifLoopTest : public GifTest, public ::testing::WithParamInterface<TLoopCase> {};

TEST_P(GifLoopTest, RepeatsFromTheLoopCount) {
  const TLoopCase& Case = GetParam();
  const IPictureDecoder& Decoder = Open(GifOf(
      {1, 1}, Case.Loops, {{0, 0, 1, 1, 0, 1, "r"}, {0, 0, 1, 1, 0, 1, "g"}}, Case.OtherFirst));
  EXPECT_TRUE(Decoder.Header().Animated);
  EXPECT_EQ(Decoder.Header().Repeats, Case.Repeats);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GifLoopTest,
    ::testing::Values(TLoopCase{"NoLoopExtension", std::nullopt, false, 0},
                      TLoopCase{"Forever", 0, false, PlaysForever}, TLoopCase{"Three", 3, false, 3},
                      TLoopCase{"AfterAnotherApplication", 3, true, 3},
                      TLoopCase{"OtherApplicationOnly", std::nullopt, true, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GifTest, OneFrameStandsStill) {
  IPictureDecoder& Decoder = Open(GifOf({2, 1}, 0, {{0, 0, 2, 1, 0, 1, "rg"}}));
  EXPECT_FALSE(Decoder.Header().Animated);
  TPixelBuffer Image = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(Image, Image.Height(), Never);
  EXPECT_FALSE(Decoder.DecodeFrame(Image, false, Never));
}

TEST_F(GifTest, AbandonedFrameThrows) {
  IPictureDecoder& Decoder =
      Open(GifOf({1, 1}, 0, {{0, 0, 1, 1, 0, 1, "r"}, {0, 0, 1, 1, 0, 1, "g"}}));
  TPixelBuffer Image = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(Image, Image.Height(), Never);
  TCancel Abandoned;
  Abandoned.Raise();
  EXPECT_THROW(Decoder.DecodeFrame(Image, false, Abandoned), TCancelled);
}

}  // namespace
}  // namespace orvi::test
