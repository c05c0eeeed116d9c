#include <gtest/gtest.h>

#include <QImageReader>
#include <algorithm>
#include <string>
#include <vector>

#include "FormatFiles.h"
#include "pictures/Budget.h"
#include "platform/qt/QtPictureHost.h"
#include "support/PixelImages.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

constexpr int64_t Unbounded = int64_t{1} << 30;

enum class TAlpha { Opaque, CutOut, Translucent };

// Runs of one colour, which run-length encoding packs, beside gradients, which it stores raw, in
// few enough colours for a palette. Alpha: none, only fully clear or opaque, or every level.
QImage Source(TAlpha Alpha) {
  constexpr int W = 40;
  constexpr int H = 30;
  QImage Image(W, H, QImage::Format_ARGB32);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      QRgb P = qRgb(X * 6, 250 - X * 6, 90);
      if (Y < 10) P = X < 10 ? qRgb(200, 20, 20) : X < 25 ? qRgb(20, 180, 40) : qRgb(30, 40, 220);
      if (Y >= 20) P = X < 20 ? qRgb(240, 230, 10) : qRgb(10, X * 12, 255 - X * 4);
      int A = 255;
      if (Alpha == TAlpha::CutOut && Y % 7 == 3) A = 0;
      if (Alpha == TAlpha::Translucent) A = std::min(255, (X * 7 + Y * 3) % 300);
      Image.setPixel(X, Y, qRgba(qRed(P), qGreen(P), qBlue(P), A));
    }
  }
  return Image;
}

// Where two pictures first differ, as they are painted (the colour under a clear pixel does not
// count); empty where they do not. Without Alpha, only the colours count.
std::string Difference(const QImage& Ours, const QImage& Theirs, bool Alpha) {
  if (Ours.size() != Theirs.size()) return "another size";
  const QImage::Format Format = Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
  const QImage A = Ours.convertToFormat(Format);
  const QImage B = Theirs.convertToFormat(Format);
  const QRgb Mask = Alpha ? 0xFFFFFFFF : 0x00FFFFFF;
  for (int Y = 0; Y < A.height(); ++Y) {
    for (int X = 0; X < A.width(); ++X) {
      if ((A.pixel(X, Y) & Mask) != (B.pixel(X, Y) & Mask)) {
        return QString("at %1,%2: %3 for %4")
            .arg(X)
            .arg(Y)
            .arg(A.pixel(X, Y), 8, 16)
            .arg(B.pixel(X, Y), 8, 16)
            .toStdString();
      }
    }
  }
  return {};
}

// ImageMagick stores a picture's rows as it holds them and names the corner they start from;
// each storage turns the picture first, so that the file shows it upright.
const QStringList BottomLeft = {"-flip", "-orient", "BottomLeft"};
const QStringList TopLeft = {"-orient", "TopLeft"};
const QStringList TopRight = {"-flop", "-orient", "TopRight"};
const QStringList BottomRight = {"-rotate", "180", "-orient", "BottomRight"};
const QStringList Raw = QStringList{"-compress", "None"} + BottomLeft;
const QStringList Rle = QStringList{"-compress", "RLE"} + BottomLeft;

struct TWrittenCase {
  const char* Name;
  TAlpha Alpha;
  // What ImageMagick makes of the source: the picture the file holds.
  QStringList Content;
  // How the file stores it.
  QStringList Storage;
  // The file's image type and bits a pixel, so that each kind is known to be covered.
  int Type;
  int Depth;
  // Five bits a colour: ImageMagick stores other values than its own -depth 5 makes, so the
  // picture the file holds is the one ImageMagick reads back from it.
  bool FiveBits = false;
  // The 16-bit file said to be of 15 bits, which have no alpha bit.
  bool FifteenBits = false;
};

TEST(TgaDecoder, EveryKindImageMagickWritesShowsThePictureItHolds) {
  test::TempDir Dir;
  const QStringList Colours16 = {"-type", "TrueColor", "-depth", "5"};
  const TWrittenCase Cases[] = {
      {"true-colour-24.tga", TAlpha::Opaque, {"-type", "TrueColor"}, Raw, 2, 24},
      {"true-colour-24-rle.tga", TAlpha::Opaque, {"-type", "TrueColor"}, Rle, 10, 24},
      {"true-colour-32.tga", TAlpha::Translucent, {"-type", "TrueColorAlpha"}, Raw, 2, 32},
      {"true-colour-32-rle.tga", TAlpha::Translucent, {"-type", "TrueColorAlpha"}, Rle, 10, 32},
      {"true-colour-16.tga", TAlpha::Opaque, Colours16, Raw, 2, 16, true},
      {"true-colour-16-rle.tga", TAlpha::Opaque, Colours16, Rle, 10, 16, true},
      {"true-colour-15-rle.tga", TAlpha::Opaque, Colours16, Rle, 10, 16, true, true},
      {"true-colour-16-alpha-rle.tga",
       TAlpha::CutOut,
       {"-type", "TrueColorAlpha", "-depth", "5"},
       Rle,
       10,
       16,
       true},
      {"grey.tga", TAlpha::Opaque, {"-type", "Grayscale"}, Raw, 3, 8},
      {"grey-rle.tga", TAlpha::Opaque, {"-type", "Grayscale"}, Rle, 11, 8},
      {"palette.tga", TAlpha::Opaque, {"-type", "Palette"}, Raw, 1, 8},
      {"palette-rle.tga", TAlpha::Opaque, {"-type", "Palette"}, Rle, 9, 8},
      {"palette-16-bit-colours-rle.tga",
       TAlpha::Opaque,
       {"-type", "Palette", "-depth", "5"},
       Rle,
       9,
       8,
       true},
      {"top-left-rle.tga",
       TAlpha::Opaque,
       {"-type", "TrueColor"},
       QStringList{"-compress", "RLE"} + TopLeft,
       10,
       24},
      {"top-right-rle.tga",
       TAlpha::Opaque,
       {"-type", "TrueColor"},
       QStringList{"-compress", "RLE"} + TopRight,
       10,
       24},
      {"bottom-right-rle.tga",
       TAlpha::Opaque,
       {"-type", "TrueColor"},
       QStringList{"-compress", "RLE"} + BottomRight,
       10,
       24},
  };
  for (const TWrittenCase& C : Cases) {
    const std::string Name = C.Name;
    const QString Made = QString::fromStdString(Dir / (Name + ".source.png"));
    const QString Held = QString::fromStdString(Dir / (Name + ".held.png"));
    ASSERT_TRUE(Source(C.Alpha).save(Made, "png"));
    test::RunConvert(QStringList{Made} + C.Content + QStringList{"PNG32:" + Held});
    test::RunConvert(QStringList{Held} + C.Content + C.Storage +
                     QStringList{QString::fromStdString(Dir / Name)});
    std::string Bytes = test::ReadFile(Dir / Name);
    ASSERT_GE(Bytes.size(), 18U) << Name;
    EXPECT_EQ(Bytes[2], C.Type) << Name;
    EXPECT_EQ(Bytes[16], C.Depth) << Name;
    if (C.FiveBits) {
      test::RunConvert({QString::fromStdString(Dir / Name), "-auto-orient", "PNG32:" + Held});
    }
    if (C.FifteenBits) {
      Bytes[16] = 15;
      test::WriteFile(Dir / Name, Bytes);
    }
    QImage Ours;
    try {
      Ours = test::AsImage(DecodePicture(Dir / Name, Unbounded));
    } catch (const Exception& Failure) {
      ADD_FAILURE() << Name << ": " << Failure.what();
      continue;
    }
    // ImageMagick reads an alpha bit the file says it has none of, and not always the same one.
    EXPECT_EQ(Difference(Ours, QImageReader(Held).read(), C.Alpha != TAlpha::Opaque), "") << Name;
  }
}

void Put16(std::string& Into, size_t At, int V) {
  Into[At] = static_cast<char>(V & 0xFF);
  Into[At + 1] = static_cast<char>((V >> 8) & 0xFF);
}

// A TGA file made by hand: its header, colour map (of MapLength entries of MapDepth bits each)
// and data as given, rows stored from the top left.
std::string Tga(int Type, int W, int H, int Depth, const std::string& Data,
                const std::string& Map = {}, int MapLength = 0, int MapDepth = 0,
                int FirstEntry = 0) {
  std::string Bytes(18, '\0');
  Bytes[1] = static_cast<char>(MapLength > 0 ? 1 : 0);
  Bytes[2] = static_cast<char>(Type);
  Put16(Bytes, 3, FirstEntry);
  Put16(Bytes, 5, MapLength);
  Bytes[7] = static_cast<char>(MapDepth);
  Put16(Bytes, 12, W);
  Put16(Bytes, 14, H);
  Bytes[16] = static_cast<char>(Depth);
  Bytes[17] = 0x20;
  return Bytes + Map + Data;
}

std::string RunPacket(int Count, const std::string& Pixel) {
  return static_cast<char>(0x80 | (Count - 1)) + Pixel;
}

std::string RawPacket(int Count, const std::string& Pixels) {
  return static_cast<char>(Count - 1) + Pixels;
}

const std::string Red("\x00\x00\xFF", 3);
const std::string Blue("\xFF\x00\x00", 3);

std::string Repeated(const std::string& Piece, int Times) {
  std::string Out;
  for (int I = 0; I < Times; ++I) Out += Piece;
  return Out;
}

struct THostileCase {
  const char* Name;
  std::string Bytes;
  // Empty: cannot be opened. Otherwise the colours of the shown rows, one letter a row: r red,
  // b blue, k black (nothing decoded there).
  std::string Rows;
};

TEST(TgaDecoder, DamagedFilesShowWhatTheyHoldOrFailCleanly) {
  test::TempDir Dir;
  // Four rows of four red pixels in runs, one packet a row.
  const std::string RedRows = Repeated(RunPacket(4, Red), 4);
  const std::string TwoColours("\x00\x00\xFF\xFF\x00\x00", 6);
  const THostileCase Cases[] = {
      {"whole.tga", Tga(10, 4, 4, 24, RedRows), "rrrr"},
      {"cut-after-a-packet-header.tga", Tga(10, 4, 4, 24, RunPacket(8, Red) + "\x83"), "rrkk"},
      {"cut-in-a-run-pixel.tga",
       Tga(10, 4, 4, 24, RunPacket(4, Red) + RunPacket(4, Blue).substr(0, 2)), "rkkk"},
      {"cut-in-raw-pixels.tga",
       Tga(10, 4, 4, 24, RunPacket(4, Blue) + RawPacket(8, Repeated(Red, 4) + Red.substr(0, 2))),
       "brkk"},
      {"cut-raw-file.tga", Tga(2, 4, 4, 24, Repeated(Blue, 8) + Blue.substr(0, 2)), "bbkk"},
      {"header-only.tga", Tga(10, 4, 4, 24, ""), "kkkk"},
      // Runs across rows, as many writers make them; the last one goes past the picture's end.
      {"run-past-the-end.tga", Tga(10, 4, 4, 24, RunPacket(8, Blue) + RunPacket(128, Red)), "bbrr"},
      {"raw-past-the-end.tga", Tga(10, 4, 4, 24, RawPacket(128, Repeated(Red, 128))), "rrrr"},
      {"palette.tga", Tga(9, 4, 4, 8, Repeated(RunPacket(4, "\x01"), 4), TwoColours, 2, 24),
       "bbbb"},
      {"index-past-the-map.tga", Tga(1, 4, 4, 8, std::string(16, '\x02'), TwoColours, 2, 24), ""},
      {"index-past-the-map-in-a-run.tga", Tga(9, 4, 4, 8, RunPacket(16, "\xC8"), TwoColours, 2, 24),
       ""},
      {"index-below-the-first-entry.tga",
       Tga(9, 4, 4, 8, RunPacket(16, "\x02"), TwoColours, 2, 24, 5), ""},
      {"map-cut-short.tga", Tga(9, 4, 4, 8, "", TwoColours.substr(0, 4), 2, 24), ""},
      {"palette-without-map.tga", Tga(9, 4, 4, 8, RunPacket(16, "\x00")), ""},
      {"huge.tga", Tga(10, 65535, 65535, 24, RunPacket(128, Red)), ""},
      {"no-width.tga", Tga(10, 0, 4, 24, RedRows), ""},
      {"odd-depth.tga", Tga(10, 4, 4, 7, RedRows), ""},
      {"huffman.tga", Tga(32, 4, 4, 8, RedRows), ""},
      {"odd-map-depth.tga", Tga(9, 4, 4, 8, RunPacket(16, "\x00"), TwoColours, 2, 12), ""},
  };
  for (const THostileCase& C : Cases) {
    test::WriteFile(Dir / C.Name, C.Bytes);
    if (C.Rows.empty()) {
      EXPECT_THROW(DecodePicture(Dir / C.Name, MaxImageBytes), Exception) << C.Name;
      continue;
    }
    QImage Shown;
    try {
      Shown = test::AsImage(DecodePicture(Dir / C.Name, MaxImageBytes));
    } catch (const Exception& Failure) {
      ADD_FAILURE() << C.Name << ": " << Failure.what();
      continue;
    }
    ASSERT_EQ(Shown.size(), QSize(4, 4)) << C.Name;
    std::string Rows;
    for (int Y = 0; Y < 4; ++Y) {
      char Row = '?';
      for (const auto& [Letter, Colour] :
           {std::pair{'r', qRgb(255, 0, 0)}, {'b', qRgb(0, 0, 255)}, {'k', qRgb(0, 0, 0)}}) {
        bool All = true;
        for (int X = 0; X < 4; ++X) All = All && Shown.pixel(X, Y) == Colour;
        if (All) Row = Letter;
      }
      Rows += Row;
    }
    EXPECT_EQ(Rows, C.Rows) << C.Name;
  }
}

}  // namespace
}  // namespace orvi
