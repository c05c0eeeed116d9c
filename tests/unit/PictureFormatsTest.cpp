/*
 * Checks that pictures in several file formats decode to the right pixels, and that damaged or
 * oversized files are turned away with an error. Test images are four coloured quadrants, or
 * coloured bands for a tall picture, encoded in memory, written to a temporary directory and
 * decoded again. Results are judged by sampling a few points within a tolerance, or by comparing
 * with a second decode. The last part loads bad files through the main form and also opens those
 * claiming huge sizes directly, to see that they are refused before pixels are decoded.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdlib>
#include <functional>

#include "FormatFiles.h"
#include "helper/ProgramDecoders.h"
#include "pictures/Budget.h"
#include "pictures/Decode.h"
#include "pictures/JobPicture.h"
#include "platform/posix/FileSource.h"
#include "platform/qt/QtPictureHost.h"
#include "support/Eventually.h"
#include "support/FakeWindow.h"
#include "support/HostSystem.h"
#include "support/ObservedJobs.h"
#include "support/Pictures.h"
#include "support/PixelImages.h"
#include "support/TempDir.h"
#include "viewer/MainUnit.h"

namespace orvi {
namespace {

using test::TempDir;

// Both sizes divide by 4, so the halves and the sample points fall on whole pixels: the edges lie
// at 16 and 12, the samples at columns 8 and 24 and rows 6 and 18.
constexpr int Width = 32;
constexpr int Height = 24;
// QuadrantsSvg repeats these four colours as text, so a change here must be made there too.
const QColor TopLeft(220, 30, 30);
const QColor TopRight(30, 200, 40);
const QColor BottomLeft(40, 50, 210);
const QColor BottomRight(240, 240, 240);

// Four quadrants of different colours: a picture turned, mirrored or read upside down shows
// them elsewhere.
QImage Quadrants(int W = Width, int H = Height) {
  // RGB32 has no transparency, which matches Near's demand for an alpha of 255.
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      const bool Right = X >= W / 2;
      const bool Bottom = Y >= H / 2;
      Image.setPixelColor(
          X, Y, Bottom ? (Right ? BottomRight : BottomLeft) : (Right ? TopRight : TopLeft));
    }
  }
  return Image;
}

// Draws the same picture as Quadrants from four rectangles. The halves are rounded down, so W and
// H must be even: with a width of 33 the rectangles would cover only 32 columns. crispEdges asks
// for edges without smoothing.
std::string QuadrantsSvg(int W, int H) {
  const std::string Half = std::to_string(W / 2);
  const std::string HalfH = std::to_string(H / 2);
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(W) + "' height='" +
         std::to_string(H) + "' viewBox='0 0 " + std::to_string(W) + " " + std::to_string(H) +
         "' shape-rendering='crispEdges'>"
         "<rect x='0' y='0' width='" +
         Half + "' height='" + HalfH +
         "' fill='rgb(220,30,30)'/>"
         "<rect x='" +
         Half + "' y='0' width='" + Half + "' height='" + HalfH +
         "' fill='rgb(30,200,40)'/>"
         "<rect x='0' y='" +
         HalfH + "' width='" + Half + "' height='" + HalfH +
         "' fill='rgb(40,50,210)'/>"
         "<rect x='" +
         Half + "' y='" + HalfH + "' width='" + Half + "' height='" + HalfH +
         "' fill='rgb(240,240,240)'/></svg>";
}

// The tolerance applies to each channel on its own: for a red of 220 and a tolerance of 12,
// anything from 208 to 232 passes. Alpha has no tolerance, so a pixel that is even slightly
// transparent fails.
bool Near(QRgb Got, const QColor& Want, int Tolerance) {
  return std::abs(qRed(Got) - Want.red()) <= Tolerance &&
         std::abs(qGreen(Got) - Want.green()) <= Tolerance &&
         std::abs(qBlue(Got) - Want.blue()) <= Tolerance && qAlpha(Got) == 255;
}

// The colours at the middle of each quadrant of Image, in reading order, as text for a message.
std::string QuadrantText(const QImage& Image) {
  std::string Text;
  // The same four points that ShowsQuadrants compares, so a failure message names the colours that
  // were judged.
  for (int Y : {Image.height() / 4, Image.height() * 3 / 4}) {
    for (int X : {Image.width() / 4, Image.width() * 3 / 4}) {
      Text += QColor(Image.pixel(X, Y)).name().toStdString() + " ";
    }
  }
  return Text;
}

// Whether each quadrant's middle of Image has the colours Want, in reading order.
bool ShowsQuadrants(const QImage& Image, std::array<QColor, 4> Want, int Tolerance) {
  // The points follow the size of the image given, not Width and Height, so a turned picture of 24
  // by 32 is sampled at columns 6 and 18 and rows 8 and 24. They lie far from the quadrant edges,
  // where lossy coding may mix colours.
  const int W = Image.width();
  const int H = Image.height();
  return Near(Image.pixel(W / 4, H / 4), Want[0], Tolerance) &&
         Near(Image.pixel(W * 3 / 4, H / 4), Want[1], Tolerance) &&
         Near(Image.pixel(W / 4, H * 3 / 4), Want[2], Tolerance) &&
         Near(Image.pixel(W * 3 / 4, H * 3 / 4), Want[3], Tolerance);
}

// In the order ShowsQuadrants reads them: top row first, left before right.
const std::array<QColor, 4> Upright = {TopLeft, TopRight, BottomLeft, BottomRight};

TEST(PictureFormats, EachNewFormatDecodesToItsPixels) {
  TempDir Dir;
  const QImage Image = Quadrants();
  // Shown and Colours describe the picture after any turning or mirroring, and default to the
  // upright one, so only cases with an orientation need to give them.
  struct Case {
    const char* Name;
    std::function<std::string()> Bytes;
    int Tolerance;
    QSize Shown = QSize(Width, Height);
    std::array<QColor, 4> Colours = Upright;
  };
  // Each Bytes refers to Image and encodes only when called in the loop below, so Image must
  // outlive the table. One file has its ending in capitals, to check that case does not matter.
  const Case Cases[] = {
      {"a.webp", [&] { return test::QtWritten(Image, "webp"); }, 0},
      {"a.tif", [&] { return test::QtWritten(Image, "tiff"); }, 0},
      {"a.TIFF", [&] { return test::QtWritten(Image, "tiff"); }, 0},
      {"a.tga", [&] { return test::TgaOf(Image); }, 0},
      {"a.heic", [&] { return test::HeifOf(Image, false); }, 12},
      {"a.heif", [&] { return test::HeifOf(Image, false); }, 12},
      {"a.avif", [&] { return test::HeifOf(Image, true); }, 12},
      {"a.jxl", [&] { return test::JxlOf(Image); }, 0},
      // Turned a quarter clockwise to be shown: the stored left column becomes the top row.
      {"turned.jxl",
       [&] { return test::JxlOf(Image, 6); },
       0,
       QSize(Height, Width),
       {BottomLeft, TopLeft, BottomRight, TopRight}},
      {"mirrored.jxl",
       [&] { return test::JxlOf(Image, 2); },
       0,
       QSize(Width, Height),
       {TopRight, TopLeft, BottomRight, BottomLeft}},
      {"a.svg", [&] { return QuadrantsSvg(Width, Height); }, 0},
  };
  for (const Case& C : Cases) {
    test::WriteFile(Dir / C.Name, C.Bytes());
    QImage Got;
    // One format failing to decode is recorded and skipped, so the formats after it are still
    // tested.
    try {
      Got = test::AsImage(DecodePicture(Dir / C.Name, MaxImageBytes));
    } catch (const Exception& Failure) {
      ADD_FAILURE() << C.Name << ": " << Failure.what();
      continue;
    }
    EXPECT_EQ(Got.size(), C.Shown) << C.Name;
    EXPECT_TRUE(ShowsQuadrants(Got, C.Colours, C.Tolerance)) << C.Name << ": " << QuadrantText(Got);
  }
}

// A picture tall enough that its rows are put in place in parts: bands of the colours above, a
// band of 100 rows each, so a part put at the wrong rows, or not at all, shows the wrong colour.
TEST(PictureFormats, TallHeifRowsLandWhereTheyBelong) {
  TempDir Dir;
  // No two neighbouring bands share a colour, so rows that land one band too high or too low are
  // noticed. Six bands make a picture 600 rows tall.
  const std::array<QColor, 6> Bands{TopLeft, TopRight, BottomLeft, BottomRight, TopRight, TopLeft};
  QImage Image(48, 100 * static_cast<int>(Bands.size()), QImage::Format_RGB32);
  {
    // The inner block ends the painter before the image is encoded, so the drawing is finished by
    // then.
    QPainter Painter(&Image);
    for (size_t Band = 0; Band < Bands.size(); ++Band) {
      Painter.fillRect(0, static_cast<int>(Band) * 100, Image.width(), 100, Bands[Band]);
    }
  }
  for (const bool Av1 : {false, true}) {
    const std::string Name = Av1 ? "tall.avif" : "tall.heic";
    test::WriteFile(Dir / Name, test::HeifOf(Image, Av1));
    const QImage Got = test::AsImage(DecodePicture(Dir / Name, MaxImageBytes));
    // Stops the test on a wrong size, because the loop below reads rows up to 590 and needs them
    // to exist.
    ASSERT_EQ(Got.size(), Image.size()) << Name;
    for (size_t Band = 0; Band < Bands.size(); ++Band) {
      // Near both ends of a band and in its middle, yet 10 rows clear of the edges, where colours
      // may blend. A shift of more than 10 rows moves at least one sample into a neighbouring
      // band: row 290 moved by 11 reads row 301.
      for (const int Y : {10, 50, 90}) {
        const int Row = static_cast<int>(Band) * 100 + Y;
        EXPECT_TRUE(Near(Got.pixel(24, Row), Bands[Band], 12))
            << Name << " row " << Row << ": " << QColor(Got.pixel(24, Row)).name().toStdString();
      }
    }
  }
}

TEST(PictureFormats, FilesWithoutAnEndingAreKnownByTheirContent) {
  test::TempDir Dir;
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  // The names have no dot, so "heic" here is the whole name and not an ending. Only the size is
  // compared, since the first test covers the colours.
  for (const Case& C :
       {Case{"heic", test::HeifOf(Quadrants(), false)},
        Case{"avif", test::HeifOf(Quadrants(), true)}, Case{"jxl", test::JxlOf(Quadrants())}}) {
    test::WriteFile(Dir / C.Name, C.Bytes);
    EXPECT_EQ(test::AsImage(DecodePicture(Dir / C.Name, MaxImageBytes)).size(), Quadrants().size())
        << C.Name;
  }
}

// The decoder program shows a picture's colours by its embedded profile: the viewer gets them in
// sRGB, with no profile left to apply.
TEST(PictureFormats, EmbeddedColourProfileIsAppliedBeforeThePixelsReachTheViewer) {
  TempDir Dir;
  // Display P3 is wider than sRGB, so the same numbers mean different colours in it, and leaving
  // the profile unapplied changes the result.
  const QByteArray Icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  // With an empty profile the first three cases would no longer test a profile at all.
  ASSERT_FALSE(Icc.isEmpty());
  struct Case {
    const char* Name;
    std::string Bytes;
    QByteArray Profile;
  };
  const Case Cases[] = {
      {"p3.heic", test::HeifOf(Quadrants(), false, Icc), Icc},
      {"p3.avif", test::HeifOf(Quadrants(), true, Icc), Icc},
      {"p3.jxl", test::JxlOf(Quadrants(), 1, Icc), Icc},
      {"plain.heic", test::HeifOf(Quadrants(), false), {}},
  };
  // Nothing cancels this one. Sources and decoders are given its address, so it is declared
  // outside the loop to outlive them.
  const TCancel Never;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    test::WriteFile(Dir / C.Name, C.Bytes);
    // The program's own decoders, here in the test: the profile they find, and the pixels in
    // sRGB as the decode makes them.
    const TOpenPicture Direct = ProgramDecoders({}).Open(
        std::make_unique<TFileSource>(Dir / C.Name, &Never), Dir / C.Name, &Never);
    // Shows that the file really carries the profile, so that its absence from the other decoder
    // below means something. Hex keeps a mismatch readable.
    EXPECT_EQ(QByteArray::fromStdString(Direct.Decoder->Header().IccProfile).toHex(),
              C.Profile.toHex());
    // The decoded buffer is a temporary that ends with this statement; copy() gives Expected
    // pixels of its own to compare later.
    const QImage Expected =
        test::AsImage(DecodeWhole(*Direct.Decoder, MaxImageBytes, Never, HeapPixels)).copy();

    const TOpenPicture Outside = test::PictureHost().OpenPicture(Dir / C.Name, &Never, false);
    EXPECT_TRUE(Outside.Decoder->Header().IccProfile.empty());
    const TPixelBuffer Shown = DecodeWhole(*Outside.Decoder, MaxImageBytes, Never, HeapPixels);
    const QImage Got = test::AsImage(Shown);
    // Compared exactly, even for lossy formats: both decodes start from the same file, so coding
    // loss is the same on both sides.
    EXPECT_TRUE(Got == Expected) << std::hex << Got.pixel(0, 0) << " for " << Expected.pixel(0, 0)
                                 << ", " << Got.format() << " for " << Expected.format();
  }
}

TEST(PictureFormats, DrawingStaysSharpWhenFitted) {
  TempDir Dir;
  test::WriteFile(Dir / "small.svg", QuadrantsSvg(Width, Height));
  test::DecodingSource Source;
  const std::unique_ptr<IPicture> Picture = Source.Open(Dir / "small.svg", true);
  // Picture keeps ownership; this pointer only gives access to the job picture's own methods. The
  // cast yields null for another kind of picture, which the next line catches.
  auto* Drawing = dynamic_cast<TJobPicture*>(Picture.get());
  ASSERT_TRUE(Drawing);
  EXPECT_EQ(Drawing->Width(), Width) << "drawn at its own size at actual size";
  EXPECT_EQ(Drawing->Height(), Height);
  // Rendered behind the window, which hears once it is there.
  Drawing->Fitted({Width * 10, Height * 10});
  // The first call to Fitted asks for the larger size, and its result is dropped. Only after
  // Update reports a change does the second call fetch the picture to judge.
  ASSERT_TRUE(test::Eventually([&] { return Drawing->Update(); }));
  const QImage Fitted = test::AsImage(Drawing->Fitted({Width * 10, Height * 10}));
  ASSERT_EQ(Fitted.size(), QSize(Width * 10, Height * 10));
  // Right beside the edge between two quadrants: pixels scaled up ten times blur it over
  // several pixels, the drawing rendered at this size does not.
  const int Edge = Width * 10 / 2;
  // The edge lies at column 160, so columns 158 and 161 are read, leaving out the one pixel on
  // each side that touches it. Row 30 is well inside the top half, which ends at row 120.
  EXPECT_TRUE(Near(Fitted.pixel(Edge - 2, 30), TopLeft, 2)) << QuadrantText(Fitted);
  EXPECT_TRUE(Near(Fitted.pixel(Edge + 1, 30), TopRight, 2));
}

// Loads files through the main form and turns what happens into text to compare. Window is
// declared before Form, which is built from it, and Dir before both, so the form is destroyed
// first and the files last.
class NewFormatHostileFiles : public testing::Test {
 protected:
  void SetUp() override { Form.FormCreate({}); }
  std::string Outcome(const std::string& Name) {
    try {
      Form.LoadFile(Name, true);
    } catch (const Exception& Failure) {
      // The form is expected to report failures itself; the prefix makes an exception that got
      // past it differ from the expected message.
      return std::string("escaped: ") + Failure.what();
    }
    return Form.ErrorText.empty() ? "opens" : Form.ErrorText;
  }

  TempDir Dir;
  test::FakeWindow Window;
  TMainForm Form{Window, Window.Pictures, test::HostSystem()};
};

// Refused at its header: the decoder could not read it, or told the size it claims, which the
// memory check then refuses before anything is allocated for the pixels.
std::string RefusalOf(const std::string& FileName, TSize Claimed) {
  const TCancel Never;
  TOpenPicture Open;
  try {
    Open = test::PictureHost().OpenPicture(FileName, &Never, false);
  } catch (const Exception&) {
    return "refused at the header";
  }
  // Without this, a decoder that misread the size could be refused, or pass, for a size the file
  // never claimed.
  if (Open.Decoder->Header().Shown() != Claimed) return "decoder tells another size";
  try {
    CheckMemory(Open.Decoder->Header(), MaxImageBytes);
  } catch (const Exception&) {
    return "refused at the header";
  }
  return "let through";
}

TEST_F(NewFormatHostileFiles, EveryOneFailsCleanly) {
  const QImage Image = Quadrants(64, 48);
  const std::string Png = test::PictureBytes("png", 40, 30);
  const std::string Svg = QuadrantsSvg(64, 48);
  const std::string Heic = test::HeifOf(Image, false);
  const std::string Avif = test::HeifOf(Image, true);
  const std::string Jxl = test::JxlOf(Image);
  const std::string Webp = test::QtWritten(Image, "webp");
  const std::string Tiff = test::QtWritten(Image, "tiff");
  const std::string Tga = test::TgaOf(Image);
  struct Case {
    std::string Name;
    std::string Bytes;
    // For a header claiming a huge size, that size; empty otherwise.
    TSize Claimed = {};
  };
  // Cut files keep a valid beginning. The TGA is cut to 12 bytes, inside its 18-byte header, and
  // its claim of 65535 is the most that header's 16-bit sizes can hold. The other claims come to
  // 100000 times 100000, or ten thousand million pixels.
  std::vector<Case> Cases = {
      {"cut.heic", Heic.substr(0, Heic.size() / 2)},
      {"cut.avif", Avif.substr(0, Avif.size() / 2)},
      {"cut.jxl", Jxl.substr(0, Jxl.size() / 2)},
      {"cut.webp", Webp.substr(0, Webp.size() / 2)},
      {"cut.tiff", Tiff.substr(0, Tiff.size() / 2)},
      {"cut.tga", Tga.substr(0, 12)},
      {"cut.svg", Svg.substr(0, Svg.size() / 2)},
      {"bomb.heic", test::HeifClaiming(Heic, 100000, 100000), {100000, 100000}},
      {"bomb.avif", test::HeifClaiming(Avif, 100000, 100000), {100000, 100000}},
      {"bomb.jxl", test::JxlHeaderClaiming(100000, 100000), {100000, 100000}},
      {"bomb.webp", test::WebpHeaderClaiming(100000, 100000), {100000, 100000}},
      {"bomb.tiff", test::TiffClaiming(Tiff, 100000, 100000), {100000, 100000}},
      {"bomb.tga", test::TgaHeaderClaiming(65535, 65535), {65535, 65535}},
      {"bomb.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>",
       {100000, 100000}},
      {"text.svg", "Dear diary, today I saved a drawing as text."},
      {"empty-drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
  };
  // Two more cases for each ending: a file with no bytes, and a valid PNG under the wrong name,
  // which must be refused and not opened by its content.
  for (const char* Ending : {"webp", "tga", "avif", "heic", "heif", "jxl", "svg"}) {
    Cases.push_back({std::string("empty.") + Ending, ""});
    Cases.push_back({std::string("png-named.") + Ending, Png});
  }
  for (const Case& C : Cases) {
    test::WriteFile(Dir / C.Name, C.Bytes);
    // The message names the file, and each case has its own name, so an error left in the shared
    // form by an earlier case cannot pass for this one.
    EXPECT_EQ(Outcome(Dir / C.Name), "Cannot open \"" + (Dir / C.Name) + "\".") << C.Name;
    // The form's message does not tell when a file was refused, so those with a claimed size are
    // opened once more to check that it happened at the header.
    if (C.Claimed != TSize{}) {
      EXPECT_EQ(RefusalOf(Dir / C.Name, C.Claimed), "refused at the header") << C.Name;
    }
  }
}

}  // namespace
}  // namespace orvi
