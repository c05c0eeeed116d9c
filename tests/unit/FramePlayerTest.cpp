// The frames of a moving picture after the first: in order, each for its own time, as often as
// the file says, decoded ahead into no more buffers than the picture may hold.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictures/Budget.h"
#include "pictures/FramePlayer.h"
#include "support/Eventually.h"

namespace orvi::test {
namespace {

constexpr TSize FrameSize{4, 3};

// A sequence of one-colour frames, each with its delay; a frame at Damaged cannot be decoded.
struct TSequence {
  std::vector<TPixel> Colours;
  std::vector<int32_t> Delays;
  int32_t Repeats = 0;
  int Damaged = -1;
  // A frame at Stuck decodes until the decode is abandoned, as a slow one would.
  int Stuck = -1;
  // Argb32 for frames whose alpha the player is to premultiply.
  TPixelFormat Format = TPixelFormat::Rgb32;
  // No memory for a frame's buffer.
  bool NoMemory = false;
};

class FakeFrames : public IPictureDecoder {
 public:
  explicit FakeFrames(TSequence Sequence, std::shared_ptr<std::atomic<int>> Decodes)
      : FSequence(std::move(Sequence)), FDecodes(std::move(Decodes)) {
    FHeader.Stored = FrameSize;
    FHeader.Animated = true;
    FHeader.Repeats = FSequence.Repeats;
    FHeader.Format = FSequence.Format;
  }
  TPixelBuffer AllocateFrame(const TPixelAllocator& Allocate) override {
    if (FSequence.NoMemory) throw std::bad_alloc();
    return IPictureDecoder::AllocateFrame(Allocate);
  }
  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t /*Row*/, const TCancel& /*Cancel*/) override {
    Fill(Target, 0);
    return FrameSize.Height;
  }
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override {
    if (Cancel.Raised()) throw TCancelled();
    ++*FDecodes;
    const size_t Next = FromStart ? 0 : FAt + 1;
    if (Next >= FSequence.Colours.size()) return false;
    if (static_cast<int>(Next) == FSequence.Damaged) throw Exception("damaged frame");
    if (static_cast<int>(Next) == FSequence.Stuck) {
      while (!Cancel.Raised()) std::this_thread::yield();
      throw TCancelled();
    }
    Fill(Target, Next);
    return true;
  }
  int32_t FrameDelay() const override { return FSequence.Delays[FAt]; }

 private:
  void Fill(TPixelBuffer& Target, size_t Frame) {
    FAt = Frame;
    for (int32_t Y = 0; Y < Target.Height(); ++Y) {
      auto* Row = reinterpret_cast<TPixel*>(Target.Row(Y));
      std::fill(Row, Row + Target.Width(), FSequence.Colours[Frame]);
    }
  }

  TSequence FSequence;
  std::shared_ptr<std::atomic<int>> FDecodes;
  TPictureHeader FHeader;
  size_t FAt = 0;
};

TPixel ColourOf(const TPixelBuffer& Frame) { return *reinterpret_cast<TPixel*>(Frame.Row(0)); }

// A player over Sequence whose first frame has been decoded, as the picture's decode leaves it.
struct PlayerRun {
  explicit PlayerRun(const TSequence& Sequence) {
    auto Decoder = std::make_unique<FakeFrames>(Sequence, Decodes);
    TPixelBuffer First = Decoder->Allocate(HeapPixels);
    Decoder->DecodeRows(First, FrameSize.Height, TCancel());
    Player = std::make_unique<TFramePlayer>(TOpenPicture{nullptr, std::move(Decoder)},
                                            std::make_shared<TCancel>(), std::move(First),
                                            HeapPixels, [this] { ++Told; });
  }

  // The frames shown, with their times, as a clock that shows each one once it is decoded sees
  // them, up to Count of them or until the shown one is the last for good.
  std::vector<std::pair<TPixel, int32_t>> Play(size_t Count) {
    std::vector<std::pair<TPixel, int32_t>> Shown;
    while (Shown.size() < Count) {
      const TPixel Colour = ColourOf(Player->Shown());
      int32_t Delay = 0;
      bool Next = false;
      EXPECT_TRUE(Eventually([&] {
        Delay = Player->Delay();
        return Delay < 0 || (Next = Player->Advance());
      }));
      Shown.emplace_back(Colour, Delay);
      if (!Next) break;
    }
    return Shown;
  }

  std::shared_ptr<std::atomic<int>> Decodes = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> Told{0};
  std::unique_ptr<TFramePlayer> Player;
};

constexpr TPixel Red = PixelOf(255, 0, 0);
constexpr TPixel Green = PixelOf(0, 255, 0);
constexpr TPixel Blue = PixelOf(0, 0, 255);

struct PlayCase {
  const char* Name;
  TSequence Sequence;
  size_t Watched;
  // Each frame shown and how long it stays; -1 for the last for good.
  std::vector<std::pair<TPixel, int32_t>> Expected;
};

class FramePlayerPlays : public testing::TestWithParam<PlayCase> {};

TEST_P(FramePlayerPlays, ShowsTheFramesInOrderForTheirTimes) {
  PlayerRun Run(GetParam().Sequence);
  EXPECT_EQ(Run.Play(GetParam().Watched), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FramePlayerPlays,
    testing::Values(
        PlayCase{"OnceThenStill",
                 {{Red, Green, Blue}, {200, 300, 400}, 0},
                 10,
                 {{Red, 200}, {Green, 300}, {Blue, -1}}},
        PlayCase{"AgainAsOftenAsTheFileSays",
                 {{Red, Green}, {50, 60}, 1},
                 10,
                 {{Red, 50}, {Green, 60}, {Red, 50}, {Green, -1}}},
        PlayCase{
            "ForEver",
            {{Red, Green}, {50, 60}, PlaysForever},
            7,
            {{Red, 50}, {Green, 60}, {Red, 50}, {Green, 60}, {Red, 50}, {Green, 60}, {Red, 50}}},
        // Browsers' rule: less than 20 ms is taken for 100 ms; 20 ms itself is kept.
        PlayCase{"ShortDelaysStayATenthOfASecond",
                 {{Red, Green, Blue}, {0, 19, 20}, 0},
                 10,
                 {{Red, 100}, {Green, 100}, {Blue, -1}}},
        PlayCase{"OneFrameStandsStill", {{Red}, {70}, PlaysForever}, 10, {{Red, -1}}},
        PlayCase{"ADamagedFrameEndsTheSequence",
                 {{Red, Green, Blue}, {50, 60, 70}, PlaysForever, 2},
                 10,
                 {{Red, 50}, {Green, -1}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FramePlayer, DecodesAheadNoMoreFramesThanItMayHold) {
  TSequence Long{std::vector<TPixel>(40, Red), std::vector<int32_t>(40, 50), 0};
  PlayerRun Run(Long);
  // The shown frame is one of the buffers; the others fill up, and then nothing more is begun
  // until one is shown.
  ASSERT_TRUE(Eventually([&] { return Run.Told >= FramesHeld - 1; }));
  Run.Player.reset();
  EXPECT_EQ(*Run.Decodes, FramesHeld - 1);
}

TEST(FramePlayer, AFrameUnderWayStopsWhenThePlayerGoes) {
  PlayerRun Run({{Red, Green, Blue}, {50, 60, 70}, 0, -1, 1});
  ASSERT_TRUE(Eventually([&] { return *Run.Decodes >= 1; }));
  Run.Player.reset();
  SUCCEED() << "the player went without waiting for the frame";
}

TEST(FramePlayer, FramesComeReducedForTheFittedViewOnceAsked) {
  std::vector<TPixel> Colours;
  for (int I = 0; I < 12; ++I) Colours.push_back(I % 2 ? Red : Green);
  PlayerRun Run({Colours, std::vector<int32_t>(12, 50), 0});
  Run.Player->FitInto({2, 1});
  for (size_t Shown = 1; Shown < Colours.size(); ++Shown) {
    ASSERT_TRUE(Eventually([&] { return Run.Player->Advance(); }));
    const TPixelBuffer& Fitted = Run.Player->ShownFitted();
    // The frames decoded ahead before the size was asked for come without.
    if (Shown < FramesHeld) continue;
    ASSERT_EQ(Fitted.Size(), (TSize{2, 1}));
    EXPECT_EQ(ColourOf(Fitted), Colours[Shown]);
  }
}

TEST(FramePlayer, FramesPlayOnlyWhereTwoFitBesideTheDecodersWork) {
  constexpr int64_t MiB = int64_t{1} << 20;
  const struct {
    TSize Size;
    int64_t WorkBytes;
    bool Plays;
  } Cases[] = {
      {{8000, 8000}, 256 * MiB, true},
      // Three frames' work beside each 256 MB frame leaves room for one.
      {{8000, 8000}, 768 * MiB, false},
      {{4000, 4000}, 192 * MiB, true},
      {{12000, 12000}, 0, false},
      {{16384, 16384}, 0, false},
      {{INT32_MAX, INT32_MAX}, 0, false},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(TFramePlayer::Plays(Case.Size, Case.WorkBytes), Case.Plays)
        << Case.Size.Width << " x " << Case.Size.Height << ", " << Case.WorkBytes;
  }
}

TEST(FramePlayer, NoMemoryForAFrameLeavesThePictureStill) {
  TSequence Sequence{{Red, Green, Blue}, {50, 60, 70}, PlaysForever};
  Sequence.NoMemory = true;
  PlayerRun Run(Sequence);
  EXPECT_EQ(Run.Play(10), (std::vector<std::pair<TPixel, int32_t>>{{Red, -1}}));
}

TEST(FramePlayer, FramesDecodedIntoBuffersShownBeforeArePremultipliedToo) {
  // Half-transparent red, as a decoder writes it and as it is painted.
  const TPixel Straight = PixelOf(255, 0, 0, 0x80);
  const TPixel Premultiplied = PixelOf(0x80, 0, 0, 0x80);
  TSequence Sequence{std::vector<TPixel>(12, Straight), std::vector<int32_t>(12, 50), 0};
  Sequence.Format = TPixelFormat::Argb32;
  PlayerRun Run(Sequence);
  // Past the first few frames every buffer has been shown once already.
  for (int Shown = 1; Shown < 12; ++Shown) {
    ASSERT_TRUE(Eventually([&] { return Run.Player->Advance(); }));
    EXPECT_EQ(ColourOf(Run.Player->Shown()), Premultiplied) << "frame " << Shown;
  }
}

TEST(FramePlayer, BeginsNoFrameWhileNobodyCanSeeThem) {
  TSequence Long{std::vector<TPixel>(40, Red), std::vector<int32_t>(40, 50), 0};
  PlayerRun Run(Long);
  Run.Player->DecodeAhead(false);
  const int Begun = *Run.Decodes;
  // Showing the frames decoded frees their buffers, which no frame may take while paused.
  while (Run.Player->Advance()) {
  }
  Run.Player.reset();
  EXPECT_LE(*Run.Decodes, Begun + 1);
}

}  // namespace
}  // namespace orvi::test
