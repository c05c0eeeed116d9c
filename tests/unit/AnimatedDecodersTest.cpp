/*
 * Builds small animated PNG, AVIF and JPEG XL files in memory and checks how the three decoders
 * play them, replay them and fail on them. PNG chunks are assembled by hand, so that a test can
 * change single fields; the other two formats come from their libraries' encoders, with lossless
 * settings so that pixels can be compared exactly. A file goes into a TMemorySource, a decoder is
 * made on it, and the delays and pixels it gives are held against a list of TShown. The order of
 * calls matters: DecodeRows gives the first picture, and DecodeFrame each later one.
 */
#include <avif/avif.h>
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <zlib.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FormatFiles.h"
#include "helper/AvifDecoder.h"
#include "helper/JxlDecoder.h"
#include "pictures/PngDecoder.h"
#include "support/MemorySource.h"
#include "support/PngFiles.h"

namespace orvi {
namespace {

using test::TMemorySource;

// At is counted from the top left corner and has to lie inside the buffer.
TPixel PixelAt(const TPixelBuffer& Buffer, QPoint At) {
  return reinterpret_cast<const TPixel*>(Buffer.Row(At.y()))[At.x()];
}

// What a frame shows: its delay and the pixels at a few places, straight alpha.
struct TShown {
  // In milliseconds, as FrameDelay gives it.
  int32_t Delay = 0;
  std::vector<std::pair<QPoint, TPixel>> Pixels;
};

// An empty list of pixels checks the delay alone, which the JPEG XL case with other ticks makes
// use of. Index serves only the failure messages.
void ExpectShows(const TPixelBuffer& Frame, const TShown& Shown, int32_t Delay, size_t Index) {
  EXPECT_EQ(Delay, Shown.Delay) << "frame " << Index;
  for (const auto& [At, Pixel] : Shown.Pixels) {
    EXPECT_EQ(PixelAt(Frame, At), Pixel)
        << "frame " << Index << " at " << At.x() << "," << At.y() << ": " << std::hex
        << PixelAt(Frame, At) << " for " << Pixel;
  }
}

// The decoder's first picture, decoded whole.
TPixelBuffer FirstPicture(IPictureDecoder& Decoder) {
  TPixelBuffer First = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(First, Decoder.Header().Stored.Height, TCancel());
  return First;
}

// Plays the decoder's frames: the first from DecodeRows, the others from DecodeFrame, then past
// the last (false, the memory untouched), then from the start again, which gives Frames[Replayed]
// and those after it.
void ExpectPlays(IPictureDecoder& Decoder, const std::vector<TShown>& Frames, size_t Replayed = 0) {
  const TCancel Never;
  const TPixelBuffer First = FirstPicture(Decoder);
  ExpectShows(First, Frames[0], Decoder.FrameDelay(), 0);
  // One buffer takes all later frames, so whatever a frame fails to draw shows up as pixels left
  // from the one before.
  TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
  for (size_t K = 1; K < Frames.size(); ++K) {
    ASSERT_TRUE(Decoder.DecodeFrame(Frame, false, Never)) << "frame " << K;
    ExpectShows(Frame, Frames[K], Decoder.FrameDelay(), K);
  }
  // A value none of the expected pixels has. The buffer is filled with it before the call past the
  // end, so a decoder that writes although it returns false is noticed at the first or last pixel.
  constexpr TPixel Marker = 0x12345678;
  std::fill_n(reinterpret_cast<TPixel*>(Frame.Bits()), Frame.Width() * Frame.Height(), Marker);
  EXPECT_FALSE(Decoder.DecodeFrame(Frame, false, Never));
  EXPECT_EQ(PixelAt(Frame, {0, 0}), Marker);
  EXPECT_EQ(PixelAt(Frame, {Frame.Width() - 1, Frame.Height() - 1}), Marker);
  // Only the first call of this round asks for the start; the others go on from there. With
  // Replayed 1 the default picture at index 0 is left out, since it is shown once and is not part
  // of the loop.
  for (size_t K = Replayed; K < Frames.size(); ++K) {
    ASSERT_TRUE(Decoder.DecodeFrame(Frame, K == Replayed, Never)) << "again " << K;
    ExpectShows(Frame, Frames[K], Decoder.FrameDelay(), K);
  }
}

constexpr TPixel Red = PixelOf(255, 0, 0);
constexpr TPixel Green = PixelOf(0, 255, 0);
constexpr TPixel Blue = PixelOf(0, 0, 255);
constexpr TPixel Grey = PixelOf(128, 128, 128);
constexpr TPixel White = PixelOf(255, 255, 255);
constexpr TPixel Clear = 0;

// ---- Animated PNGs, their chunks written here ----

std::string Big32(uint32_t Value) {
  std::string Bytes;
  // PNG stores numbers with the highest byte first: 1000 gives the bytes 00 00 03 E8.
  for (int Shift = 24; Shift >= 0; Shift -= 8) Bytes.push_back(static_cast<char>(Value >> Shift));
  return Bytes;
}

std::string Big16(uint16_t Value) {
  return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)};
}

uint32_t ReadBig32(const std::string& Bytes, size_t At) {
  // Read as unsigned bytes, because a plain char of 0x80 or more could be negative and its sign
  // would spill into the higher bits.
  const auto* B = reinterpret_cast<const uint8_t*>(Bytes.data() + At);
  return uint32_t{B[0]} << 24 | uint32_t{B[1]} << 16 | uint32_t{B[2]} << 8 | B[3];
}

using TChunks = std::vector<std::pair<std::string, std::string>>;

// The chunks of a PNG file.
TChunks ChunksOf(const std::string& Png) {
  TChunks Chunks;
  // Starts after the 8 bytes of signature. A chunk takes 12 bytes besides its content: length,
  // type and CRC of 4 each. IEND has no content and is exactly 12 long, so the loop still takes
  // it.
  for (size_t At = 8; At + 12 <= Png.size();) {
    const uint32_t Length = ReadBig32(Png, At);
    Chunks.emplace_back(Png.substr(At + 4, 4), Png.substr(At + 8, Length));
    At += 12 + Length;
  }
  return Chunks;
}

std::string Serialized(const TChunks& Chunks) {
  std::string Bytes("\x89PNG\r\n\x1a\n", 8);
  for (const auto& [Type, Content] : Chunks) {
    // The CRC covers type and content but not the length. It is worked out anew from whatever the
    // chunks hold now, so an edited chunk has a matching CRC and the decoder has to notice the
    // edit itself.
    const std::string Body = Type + Content;
    Bytes += Big32(static_cast<uint32_t>(Content.size())) + Body +
             Big32(static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(Body.data()), Body.size())));
  }
  return Bytes;
}

// The order of these names and of TBlend's is fixed: FrameControl writes their values, 0 to 2 and
// 0 to 1, straight into the file as the fcTL bytes.
enum TDispose : uint8_t { None, Background, Previous };
enum TBlend : uint8_t { Source, Over };

struct TApngFrameOf {
  QRect Rect;
  QRgb Colour;
  // The delay is numerator over denominator in seconds, so the default 1/10 lasts 100 ms. A
  // denominator of 0 counts as 100.
  uint16_t DelayNumerator = 1;
  uint16_t DelayDenominator = 10;
  TDispose Dispose = None;
  TBlend Blend = Source;
};

struct TApng {
  QSize Canvas{8, 8};
  std::vector<TApngFrameOf> Frames = {};
  // Counts whole plays, 0 meaning for ever, whereas the decoder's Repeats counts the plays after
  // the first: 3 here is expected as 2 there.
  uint32_t Plays = 0;
  // The default picture is this colour and not one of the frames; none: it is the first frame.
  std::optional<QRgb> Default = {};
  test::TPngOptions Options{.Alpha = true};
};

// The deflated rows of a picture of one colour, as libpng writes them.
std::string DataOf(QSize Size, QRgb Colour, const test::TPngOptions& Options) {
  // Options have to be those the file's IHDR was made with, since frames have no header of their
  // own to tell their colour type, depth or interlacing. The IDAT parts are joined because they
  // form one zlib stream, which may be cut anywhere.
  QImage Image(Size, QImage::Format_ARGB32);
  Image.fill(Colour);
  std::string Data;
  for (const auto& [Type, Content] : ChunksOf(test::PngOf(Image, Options))) {
    if (Type == "IDAT") Data += Content;
  }
  return Data;
}

std::string FrameControl(uint32_t Sequence, const TApngFrameOf& Frame) {
  // The tests change these fields by their offset: sequence number at 0, width at 4, height at 8,
  // x at 12, y at 16, then two bytes for each half of the delay, and the dispose and blend bytes
  // at 24 and 25.
  return Big32(Sequence) + Big32(static_cast<uint32_t>(Frame.Rect.width())) +
         Big32(static_cast<uint32_t>(Frame.Rect.height())) +
         Big32(static_cast<uint32_t>(Frame.Rect.x())) +
         Big32(static_cast<uint32_t>(Frame.Rect.y())) + Big16(Frame.DelayNumerator) +
         Big16(Frame.DelayDenominator) + static_cast<char>(Frame.Dispose) +
         static_cast<char>(Frame.Blend);
}

// Each frame's data is split over two chunks, as writers do for large frames.
TChunks ApngChunks(const TApng& Apng) {
  // Encoded only to get an IHDR, and a tRNS if Options ask for one, that fit the canvas; its
  // pixels are dropped.
  QImage Header(Apng.Canvas, QImage::Format_ARGB32);
  Header.fill(0);
  TChunks Chunks;
  for (const auto& [Type, Content] : ChunksOf(test::PngOf(Header, Apng.Options))) {
    if (Type == "IHDR" || Type == "tRNS") Chunks.emplace_back(Type, Content);
  }
  Chunks.emplace_back("acTL", Big32(static_cast<uint32_t>(Apng.Frames.size())) + Big32(Apng.Plays));
  // One count runs through fcTL and fdAT chunks together, while IDAT has no number. For three
  // frames without a default picture: fcTL 0, two IDAT, fcTL 1, fdAT 2 and 3, fcTL 4, fdAT 5 and
  // 6.
  uint32_t Sequence = 0;
  auto AddData = [&](const std::string& Type, const std::string& Data) {
    const size_t Half = Data.size() / 2;
    for (const std::string& Part : {Data.substr(0, Half), Data.substr(Half)}) {
      Chunks.emplace_back(Type, Type == "fdAT" ? Big32(Sequence++) + Part : Part);
    }
  };
  // The default picture stands before any fcTL, which is what keeps it out of the animation. It
  // then takes up the IDAT chunks, so even the first frame has to go into fdAT.
  if (Apng.Default) AddData("IDAT", DataOf(Apng.Canvas, *Apng.Default, Apng.Options));
  for (size_t K = 0; K < Apng.Frames.size(); ++K) {
    const TApngFrameOf& Frame = Apng.Frames[K];
    Chunks.emplace_back("fcTL", FrameControl(Sequence++, Frame));
    const std::string Data = DataOf(Frame.Rect.size(), Frame.Colour, Apng.Options);
    AddData(K == 0 && !Apng.Default ? "IDAT" : "fdAT", Data);
  }
  Chunks.emplace_back("IEND", "");
  return Chunks;
}

std::string ApngOf(const TApng& Apng) { return Serialized(ApngChunks(Apng)); }

// Apng's chunks changed by Edit, as a file.
std::string EditedApng(const TApng& Apng, const std::function<void(TChunks&)>& Edit) {
  TChunks Chunks = ApngChunks(Apng);
  Edit(Chunks);
  return Serialized(Chunks);
}

// The Nth chunk of Type, from 0.
TChunks::iterator FindChunk(TChunks& Chunks, const std::string& Type, int N = 0) {
  for (auto At = Chunks.begin(); At != Chunks.end(); ++At) {
    // N goes down only on chunks of the right type, because && stops before it on others. A chunk
    // that is not there throws, so a wrong edit fails the test instead of changing nothing.
    if (At->first == Type && N-- == 0) return At;
  }
  throw std::logic_error("no such chunk");
}

const QRect Whole(0, 0, 8, 8);

struct TPlayCase {
  const char* Name;
  TApng Apng;
  int32_t Repeats;
  // The first frame (from DecodeRows) and every frame after it.
  std::vector<TShown> Frames;
  // The frame FromStart gives: the first, or the one after the default picture that is no frame.
  size_t Replayed = 0;
};

// In the first case blue of alpha 128 over red gives red 255 * 127 / 255 = 127 and blue 128. The
// last frame there replaces its area, so transparent green stays as stored, and its delay of 7/0
// is read as 7/100 s, 70 ms. In the second case the green square is cleared to transparent after
// its frame, and the blue one gives way to the red that was under it.
std::vector<TPlayCase> PlayCases() {
  // The points are chosen to tell the frames' areas apart. In the case with a default picture, Far
  // is clear in the first real frame: the animation starts on an empty canvas, and the grey is not
  // drawn under it.
  const QPoint Corner(0, 0), Middle(3, 3), Low(5, 5), Edge(6, 0), Far(7, 7);
  return {
      {"BlendsOverAndReplaces",
       {.Frames = {{Whole, qRgb(255, 0, 0), 1, 10},
                   {QRect(2, 2, 4, 4), qRgba(0, 0, 255, 128), 50, 1000, None, Over},
                   {QRect(6, 6, 2, 2), qRgba(0, 255, 0, 0), 7, 0, None, Source}},
        .Plays = 0},
       PlaysForever,
       {{100, {{Corner, Red}, {Middle, Red}, {Far, Red}}},
        {50, {{Corner, Red}, {Middle, PixelOf(127, 0, 128)}, {Far, Red}}},
        {70, {{Corner, Red}, {Middle, PixelOf(127, 0, 128)}, {Far, PixelOf(0, 255, 0, 0)}}}}},
      {"DisposesToBackgroundAndPrevious",
       {.Frames = {{Whole, qRgb(255, 0, 0), 1, 100, None},
                   {QRect(0, 0, 4, 4), qRgb(0, 255, 0), 2, 100, Background},
                   {QRect(4, 4, 4, 4), qRgb(0, 0, 255), 3, 100, Previous},
                   {QRect(6, 0, 2, 2), qRgb(255, 255, 255), 4, 100, None}},
        .Plays = 1},
       0,
       {{10, {{Corner, Red}, {Low, Red}, {Edge, Red}}},
        {20, {{Corner, Green}, {Low, Red}, {Edge, Red}}},
        {30, {{Corner, Clear}, {Low, Blue}, {Edge, Red}}},
        {40, {{Corner, Clear}, {Low, Red}, {Edge, White}}}}},
      {"DefaultPictureIsNoFrame",
       {.Frames = {{QRect(0, 0, 4, 8), qRgb(255, 0, 0), 1, 50},
                   {QRect(4, 0, 4, 8), qRgb(0, 255, 0), 1, 25, Background}},
        .Plays = 3,
        .Default = qRgb(128, 128, 128)},
       2,
       {{0, {{Corner, Grey}, {Far, Grey}}},
        {20, {{Corner, Red}, {Far, Clear}}},
        {40, {{Corner, Red}, {Far, Green}}}},
       1},
      // tRNS's transparent colour holds for the frames too; Adam7 and 16 bits a sample as well.
      {"TransparentColourInterlaced16Bit",
       {.Frames = {{Whole, qRgb(0, 0, 255), 1, 10},
                   {QRect(1, 1, 6, 6), qRgb(0, 0, 0), 1, 10, None, Over},
                   {QRect(1, 1, 6, 6), qRgb(0, 0, 0), 1, 10, None, Source}},
        .Plays = 2,
        .Options = {.Alpha = false, .Interlaced = true, .TransparentColour = true, .BitDepth = 16}},
       1,
       {{100, {{Corner, Blue}, {Middle, Blue}}},
        {100, {{Corner, Blue}, {Middle, Blue}}},
        {100, {{Corner, Blue}, {Middle, PixelOf(0, 0, 0, 0)}}}}},
  };
}

TEST(AnimatedDecodersTest, PngFramesPlayAsDrawn) {
  for (const TPlayCase& Case : PlayCases()) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(ApngOf(Case.Apng));
    TPngDecoder Decoder(Source);
    const TPictureHeader& Header = Decoder.Header();
    ASSERT_TRUE(Header.Animated);
    EXPECT_EQ(Header.Repeats, Case.Repeats);
    // Expected of every case, also the one stored with 16 bits a sample and no alpha channel.
    EXPECT_EQ(Header.Format, TPixelFormat::Argb32);
    // Played again, the frames are drawn from a clear canvas in the same order.
    ExpectPlays(Decoder, Case.Frames, Case.Replayed);
  }
}

// A PNG whose chunks before its pixels do not make an animation of frames is a still picture.
TEST(AnimatedDecodersTest, PngWithoutAnimationIsStill) {
  // Each edit breaks one condition and leaves the rest whole. The frame count drops to 1 while
  // both frames' chunks remain, and the first fcTL's width, at offset 4, becomes 4 on a canvas 8
  // wide.
  const TApng Two{.Frames = {{Whole, qRgb(255, 0, 0)}, {Whole, qRgb(0, 255, 0)}}};
  auto Edited = [&](const std::function<void(TChunks&)>& Edit) { return EditedApng(Two, Edit); };
  const struct {
    const char* Name;
    std::string Png;
  } Cases[] = {
      {"no acTL", Edited([&](TChunks& C) { C.erase(FindChunk(C, "acTL")); })},
      {"one frame",
       Edited([&](TChunks& C) { FindChunk(C, "acTL")->second.replace(0, 4, Big32(1)); })},
      {"acTL after the pixels", Edited([&](TChunks& C) {
         // Copied before the erase, which makes iterators into the vector invalid. The copy goes
         // in front of IEND, the last chunk, and so behind the pixels.
         auto Control = *FindChunk(C, "acTL");
         C.erase(FindChunk(C, "acTL"));
         C.insert(C.end() - 1, Control);
       })},
      {"default frame smaller than the picture",
       Edited([&](TChunks& C) { FindChunk(C, "fcTL")->second.replace(4, 4, Big32(4)); })},
  };
  const TCancel Never;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(Case.Png);
    TPngDecoder Decoder(Source);
    EXPECT_FALSE(Decoder.Header().Animated);
    TPixelBuffer First = FirstPicture(Decoder);
    // The IDAT data is the red frame in all four files, so the picture has to come out although
    // the animation is turned down.
    EXPECT_EQ(PixelAt(First, {4, 4}), Red);
    EXPECT_FALSE(Decoder.DecodeFrame(First, false, Never));
  }
}

// Damaged or hostile frames end the frames or fail with Exception, after the frames before them.
TEST(AnimatedDecodersTest, PngDamagedFramesStopThePicture) {
  const TApng Three{.Frames = {{Whole, qRgb(255, 0, 0)},
                               {QRect(2, 2, 4, 4), qRgb(0, 255, 0)},
                               {QRect(0, 0, 2, 2), qRgb(0, 0, 255)}}};
  auto Edited = [&](const std::function<void(TChunks&)>& Edit) { return EditedApng(Three, Edit); };
  // Gives the content itself and not a copy, so that replace and assignment change the chunk in
  // place.
  auto Nth = [](TChunks& Chunks, const std::string& Type, int N) -> std::string& {
    return FindChunk(Chunks, Type, N)->second;
  };
  // Unedited bytes, for damage that chunks cannot express. Taking off 30 reaches past the 12 bytes
  // of IEND into the last frame's final fdAT. The overlong chunk is made by putting a new length
  // in the 4 bytes before the last "fcTL".
  const std::string Good = ApngOf(Three);
  enum class TEnd { Ends, Throws };
  // N in the edits counts chunks of one type. fcTL 1 is the second frame, and x 6 with width 4
  // ends at 10 on a canvas of 8. fdAT 0 and 1 belong to the second frame, 2 and 3 to the third, so
  // damage to the latter lets one more frame decode first. "junk" lands on the start of the zlib
  // stream, behind the sequence number.
  const struct {
    const char* Name;
    std::string Png;
    // Frames after the first that decode before the end.
    int Decoded;
    TEnd End;
  } Cases[] = {
      {"frame right of the picture",
       Edited([&](TChunks& C) { Nth(C, "fcTL", 1).replace(12, 4, Big32(6)); }), 0, TEnd::Throws},
      {"frame below the picture",
       Edited([&](TChunks& C) { Nth(C, "fcTL", 2).replace(8, 4, Big32(0xFFFFFFF0)); }), 1,
       TEnd::Throws},
      {"frame of no width", Edited([&](TChunks& C) { Nth(C, "fcTL", 1).replace(4, 4, Big32(0)); }),
       0, TEnd::Throws},
      {"fdAT out of sequence",
       Edited([&](TChunks& C) { Nth(C, "fdAT", 1).replace(0, 4, Big32(9)); }), 0, TEnd::Throws},
      {"fcTL out of sequence, its fdAT in sequence after it", Edited([&](TChunks& C) {
         // The number 3 was already used by the fdAT before, where 4 is due. The two fdAT chunks
         // are renumbered to follow on from it, so only a check of the fcTL's own number can find
         // the fault.
         Nth(C, "fcTL", 2).replace(0, 4, Big32(3));
         Nth(C, "fdAT", 2).replace(0, 4, Big32(4));
         Nth(C, "fdAT", 3).replace(0, 4, Big32(5));
       }),
       1, TEnd::Throws},
      {"more frames counted than present",
       Edited([&](TChunks& C) { Nth(C, "acTL", 0).replace(0, 4, Big32(1000)); }), 2, TEnd::Ends},
      {"frame data not deflated",
       Edited([&](TChunks& C) { Nth(C, "fdAT", 2).replace(4, 4, "junk"); }), 1, TEnd::Throws},
      {"fdAT without its sequence number", Edited([&](TChunks& C) { Nth(C, "fdAT", 0) = "ab"; }), 0,
       TEnd::Throws},
      {"cut short in a frame's data", Good.substr(0, Good.size() - 30), 1, TEnd::Throws},
      {"chunk longer than the file",
       Good.substr(0, Good.rfind("fcTL") - 4) + Big32(0x7FFFFFF0) + Good.substr(Good.rfind("fcTL")),
       1, TEnd::Throws},
  };
  const TCancel Never;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(Case.Png);
    TPngDecoder Decoder(Source);
    ASSERT_TRUE(Decoder.Header().Animated);
    EXPECT_EQ(PixelAt(FirstPicture(Decoder), {0, 0}), Red);
    TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
    for (int K = 0; K < Case.Decoded; ++K) EXPECT_TRUE(Decoder.DecodeFrame(Frame, false, Never));
    // Too few frames behind a well-formed end is no error: DecodeFrame returns false as after a
    // normal last frame. Damage inside a frame has to throw.
    if (Case.End == TEnd::Ends) {
      EXPECT_FALSE(Decoder.DecodeFrame(Frame, false, Never));
    } else {
      EXPECT_THROW(Decoder.DecodeFrame(Frame, false, Never), Exception);
    }
  }
}

TEST(AnimatedDecodersTest, PngFrameStopsOnceCancelled) {
  TMemorySource Source(ApngOf({.Frames = {{Whole, qRgb(255, 0, 0)}, {Whole, qRgb(0, 255, 0)}}}));
  TPngDecoder Decoder(Source);
  TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
  TCancel Cancel;
  // Raised before the call, so the result does not depend on timing. The frame is asked for
  // without decoding the first picture beforehand.
  Cancel.Raise();
  EXPECT_THROW(Decoder.DecodeFrame(Frame, false, Cancel), TCancelled);
}

// ---- AVIF sequences and JPEG XL animations, made by the libraries' encoders ----

void Need(bool Ok, const std::string& What) {
  // The helpers below return values, and GoogleTest's ASSERT macros work only in functions that
  // return void. An exception ends the test as failed in the same way.
  if (!Ok) throw std::runtime_error(What);
}

// A frame of one colour, or of a second colour in Patch, shown for Ms milliseconds.
struct TTimed {
  QRgb Colour;
  // Taken as ticks by JxlAnimationOf, so it is milliseconds only at 1000 ticks a second.
  uint64_t Ms;
  QRect Patch = {};
  QRgb PatchColour = 0;
};

QImage PictureOf(QSize Size, const TTimed& Frame) {
  QImage Image(Size, QImage::Format_RGB32);
  Image.fill(Frame.Colour);
  // QRect's bottom and right are the last row and column inside: QRect(4, 4, 4, 4) runs from 4 to
  // 7. The default Patch has a bottom of -1, so nothing is drawn for it.
  for (int Y = Frame.Patch.top(); Y <= Frame.Patch.bottom(); ++Y) {
    for (int X = Frame.Patch.left(); X <= Frame.Patch.right(); ++X) {
      Image.setPixel(X, Y, Frame.PatchColour);
    }
  }
  return Image;
}

const QSize Small(16, 16);

bool CanEncodeAvif() {
  // libavif can be built with decoders alone; no name comes back then, and the AVIF tests are
  // skipped.
  return avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr;
}

// Lossless frames, green, blue and red as they are, timed in milliseconds.
std::string AvifSequenceOf(const std::vector<TTimed>& Frames) {
  std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> Encoder(avifEncoderCreate(),
                                                               avifEncoderDestroy);
  Encoder->maxThreads = 2;
  Encoder->speed = AVIF_SPEED_FASTEST;
  Encoder->minQuantizer = Encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  // Makes one tick a millisecond, so that Ms can be passed on as the duration.
  Encoder->timescale = 1000;
  for (const TTimed& Frame : Frames) {
    std::unique_ptr<avifImage, void (*)(avifImage*)> Image(
        avifImageCreate(static_cast<uint32_t>(Small.width()), static_cast<uint32_t>(Small.height()),
                        8, AVIF_PIXEL_FORMAT_YUV444),
        avifImageDestroy);
    // The identity matrix stores green, blue and red as the three planes without converting them.
    // That needs full range and 4:4:4, as a narrower range or shared chroma samples would change
    // the colours and break the exact comparisons.
    Image->yuvRange = AVIF_RANGE_FULL;
    Image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    const QImage Pixels = PictureOf(Small, Frame);
    avifRGBImage Rgb;
    avifRGBImageSetDefaults(&Rgb, Image.get());
    Rgb.depth = 8;
    // On a little-endian machine QImage's RGB32 lies in memory as blue, green, red and an unused
    // byte, hence this order and the ignored alpha.
    Rgb.format = AVIF_RGB_FORMAT_BGRA;
    Rgb.ignoreAlpha = AVIF_TRUE;
    // The cast only meets the field's type; the conversion to YUV reads these pixels. They belong
    // to Pixels, which lives until the end of the turn.
    Rgb.pixels = const_cast<uint8_t*>(Pixels.constBits());
    Rgb.rowBytes = static_cast<uint32_t>(Pixels.bytesPerLine());
    Need(avifImageRGBToYUV(Image.get(), &Rgb) == AVIF_RESULT_OK, "RGB to YUV");
    Need(avifEncoderAddImage(Encoder.get(), Image.get(), Frame.Ms, AVIF_ADD_IMAGE_FLAG_NONE) ==
             AVIF_RESULT_OK,
         "AVIF frame");
  }
  avifRWData Output = AVIF_DATA_EMPTY;
  Need(avifEncoderFinish(Encoder.get(), &Output) == AVIF_RESULT_OK, "AVIF encode");
  // Copied out first, since avifRWDataFree gives back the memory Output points to.
  std::string Bytes(reinterpret_cast<const char*>(Output.data), Output.size);
  avifRWDataFree(&Output);
  return Bytes;
}

const std::vector<TTimed> ThreeColours = {
    {qRgb(255, 0, 0), 100}, {qRgb(0, 255, 0), 250}, {qRgb(0, 0, 255), 40}};

TEST(AnimatedDecodersTest, AvifSequencePlaysItsFrames) {
  if (!CanEncodeAvif()) GTEST_SKIP() << "libavif has no AV1 encoder";
  TMemorySource Source(AvifSequenceOf(ThreeColours));
  TAvifDecoder Decoder(Source);
  ASSERT_TRUE(Decoder.Header().Animated);
  // The file does not tell how often it plays, or libavif reads the encoder's "for ever".
  EXPECT_EQ(Decoder.Header().Repeats, PlaysForever);
  const QPoint At(5, 9);
  ExpectPlays(Decoder, {{100, {{At, Red}}}, {250, {{At, Green}}}, {40, {{At, Blue}}}});
}

TEST(AnimatedDecodersTest, AvifStillPictureHasNoFrames) {
  if (!CanEncodeAvif()) GTEST_SKIP() << "libavif has no AV1 encoder";
  // A sequence of a single frame has nothing to play, so it is expected to count as a still.
  TMemorySource Source(AvifSequenceOf({ThreeColours[0]}));
  TAvifDecoder Decoder(Source);
  EXPECT_FALSE(Decoder.Header().Animated);
  const TCancel Never;
  TPixelBuffer Frame = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(Frame, Small.height(), Never);
  EXPECT_EQ(PixelAt(Frame, {0, 0}), Red);
  EXPECT_FALSE(Decoder.DecodeFrame(Frame, false, Never));
}

// The last frame's data spoilt: the frames before it play, then the picture fails.
TEST(AnimatedDecodersTest, AvifSequenceSpoiltFails) {
  if (!CanEncodeAvif()) GTEST_SKIP() << "libavif has no AV1 encoder";
  std::string Spoilt = AvifSequenceOf(ThreeColours);
  {
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> Reader(avifDecoderCreate(),
                                                                avifDecoderDestroy);
    Need(avifDecoderSetIOMemory(Reader.get(), reinterpret_cast<const uint8_t*>(Spoilt.data()),
                                Spoilt.size()) == AVIF_RESULT_OK &&
             avifDecoderParse(Reader.get()) == AVIF_RESULT_OK,
         "libavif's parse");
    // What the last frame needs beyond what the one before it needs: its own data.
    avifExtent Before{}, Last{};
    Need(avifDecoderNthImageMaxExtent(Reader.get(), 1, &Before) == AVIF_RESULT_OK &&
             avifDecoderNthImageMaxExtent(Reader.get(), 2, &Last) == AVIF_RESULT_OK,
         "extent");
    // An extent covers the bytes needed to decode up to that frame. If the second needed bytes 500
    // to 619 and the third 500 to 649, 620 to 649 would be the third's alone. Overwriting just
    // those keeps the file's length and offsets, and the second frame still decodes.
    const size_t From = Before.offset + Before.size;
    const size_t To = Last.offset + Last.size;
    Need(From < To, "the last frame's own data");
    // Every byte of an OBU header set is a header AV1 forbids.
    Spoilt.replace(From, To - From, To - From, '\xff');
  }
  TMemorySource Source(Spoilt);
  TAvifDecoder Decoder(Source);
  const TCancel Never;
  TPixelBuffer Frame = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(Frame, Small.height(), Never);
  EXPECT_TRUE(Decoder.DecodeFrame(Frame, false, Never));
  EXPECT_THROW(Decoder.DecodeFrame(Frame, false, Never), Exception);
}

// Lossless frames timed in ticks of Tps per second; a patch is stored as a frame of its own size,
// drawn by libjxl over the one before.
std::string JxlAnimationOf(const std::vector<TTimed>& Frames, uint32_t Loops, uint32_t Tps = 1000,
                           int Orientation = 1) {
  std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> Owned(JxlEncoderCreate(nullptr),
                                                           JxlEncoderDestroy);
  JxlEncoder* Encoder = Owned.get();
  JxlBasicInfo Info = test::JxlInfoOf(Small, Orientation);
  Info.have_animation = JXL_TRUE;
  // A frame's duration counts these ticks: 100 of them last 100 ms at Tps 1000 but 1000 ms at Tps
  // 100.
  Info.animation.tps_numerator = Tps;
  Info.animation.tps_denominator = 1;
  Info.animation.num_loops = Loops;
  Need(JxlEncoderSetBasicInfo(Encoder, &Info) == JXL_ENC_SUCCESS, "basic info");
  JxlColorEncoding Colour;
  JxlColorEncodingSetToSRGB(&Colour, JXL_FALSE);
  Need(JxlEncoderSetColorEncoding(Encoder, &Colour) == JXL_ENC_SUCCESS, "colour");
  JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(Encoder, nullptr);
  Need(JxlEncoderSetFrameLossless(Settings, JXL_TRUE) == JXL_ENC_SUCCESS, "lossless");
  const JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (const TTimed& Frame : Frames) {
    JxlFrameHeader Header;
    JxlEncoderInitFrameHeader(&Header);
    Header.duration = static_cast<uint32_t>(Frame.Ms);
    // Kept for the next frame to be drawn over.
    Header.layer_info.save_as_reference = 1;
    // Blends with slot 1, where the frame before was saved. Both have to name the same slot, or
    // the area around a patch would not come from that frame.
    Header.layer_info.blend_info.source = 1;
    QImage Picture = PictureOf(Small, Frame);
    if (!Frame.Patch.isEmpty()) {
      Header.layer_info.have_crop = JXL_TRUE;
      Header.layer_info.crop_x0 = Frame.Patch.x();
      Header.layer_info.crop_y0 = Frame.Patch.y();
      Header.layer_info.xsize = static_cast<uint32_t>(Frame.Patch.width());
      Header.layer_info.ysize = static_cast<uint32_t>(Frame.Patch.height());
      // The encoder now expects exactly the cropped size, so only the patch's pixels are handed
      // over; the rest of Picture never gets into the file.
      Picture = Picture.copy(Frame.Patch);
    }
    Need(JxlEncoderSetFrameHeader(Settings, &Header) == JXL_ENC_SUCCESS, "frame header");
    const std::vector<uint8_t> Pixels = test::RgbBytesOf(Picture);
    Need(
        JxlEncoderAddImageFrame(Settings, &Format, Pixels.data(), Pixels.size()) == JXL_ENC_SUCCESS,
        "frame");
  }
  return test::JxlEncoded(Encoder);
}

TEST(AnimatedDecodersTest, JxlAnimationPlaysWholeFrames) {
  // Inside lies in the patch, which covers 4 to 7 both ways, and Outside does not. Together they
  // show that the decoder gives the patch merged into the whole picture.
  const QPoint Inside(5, 6), Outside(12, 1);
  const std::vector<TTimed> Patched = {{qRgb(255, 0, 0), 100},
                                       {qRgb(255, 0, 0), 30, QRect(4, 4, 4, 4), qRgb(0, 0, 255)},
                                       {qRgb(0, 255, 0), 250}};
  const std::vector<TShown> Shown = {{100, {{Inside, Red}, {Outside, Red}}},
                                     {30, {{Inside, Blue}, {Outside, Red}}},
                                     {250, {{Inside, Green}, {Outside, Green}}}};
  const struct {
    const char* Name;
    // Loops counts all plays and Repeats those after the first, so 1 gives 0, 3 gives 2, and 0
    // means for ever.
    uint32_t Loops;
    int32_t Repeats;
    uint32_t Tps;
    // Value 6 on this 16 by 16 picture shows a stored (x, y) at (15 - y, x).
    int Orientation;
    std::vector<TShown> Frames;
  } Cases[] = {
      {"for ever", 0, PlaysForever, 1000, 1, Shown},
      {"once", 1, 0, 1000, 1, Shown},
      // Ticks of a hundredth of a second.
      {"three times", 3, 2, 100, 1, {{1000, {}}, {300, {}}, {2500, {}}}},
      // Turned a quarter clockwise: the stored (5, 6) is shown at (9, 5), (12, 1) at (14, 12).
      {"turned",
       0,
       PlaysForever,
       1000,
       6,
       {{100, {{{9, 5}, Red}, {{14, 12}, Red}}},
        {30, {{{9, 5}, Blue}, {{14, 12}, Red}}},
        {250, {{{9, 5}, Green}, {{14, 12}, Green}}}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemorySource Source(JxlAnimationOf(Patched, Case.Loops, Case.Tps, Case.Orientation));
    TJxlDecoder Decoder(Source);
    ASSERT_TRUE(Decoder.Header().Animated);
    EXPECT_EQ(Decoder.Header().Repeats, Case.Repeats);
    ExpectPlays(Decoder, Case.Frames);
  }
}

TEST(AnimatedDecodersTest, JxlAnimationCutShortFails) {
  const std::string Whole = JxlAnimationOf(ThreeColours, 0);
  // The 4 missing bytes come off the end, where the last frame lies. The two frames before it are
  // whole and have to play; only the third call for a picture fails.
  TMemorySource Source(Whole.substr(0, Whole.size() - 4));
  TJxlDecoder Decoder(Source);
  const TCancel Never;
  TPixelBuffer Frame = Decoder.Allocate(HeapPixels);
  Decoder.DecodeRows(Frame, Small.height(), Never);
  EXPECT_TRUE(Decoder.DecodeFrame(Frame, false, Never));
  EXPECT_THROW(Decoder.DecodeFrame(Frame, false, Never), Exception);
}

}  // namespace
}  // namespace orvi
