#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "FormatFiles.h"
#include "helper/ProgramDecoders.h"
#include "pictures/Budget.h"
#include "pictures/Decode.h"
#include "platform/posix/FileSource.h"
#include "support/ObservedJobs.h"
#include "support/PixelImages.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

using test::TempDir;

// Beyond the 2 × 65536 pixels from which Qt converts and fills on threads of its pool.
constexpr int Large = 400;

// Colours across the whole picture, with straight alpha falling from the top: every kind of
// pixel a reader may have to convert.
QImage Painted(int Size = Large) {
  QImage Image(Size, Size, QImage::Format_ARGB32);
  for (int Y = 0; Y < Size; ++Y) {
    for (int X = 0; X < Size; ++X) {
      Image.setPixelColor(X, Y, QColor(X * 255 / Size, Y * 255 / Size, 128, 255 - Y * 128 / Size));
    }
  }
  return Image;
}

QImage Opaque(int Size = Large) { return Painted(Size).convertToFormat(QImage::Format_RGB32); }

std::string Written(const QImage& Image, const char* Format) {
  return test::QtWritten(Image, Format);
}

// A grey PGM of 16 bits a sample, which Qt writes at 8 only.
std::string Grey16Pgm(int Size = Large) {
  std::string Bytes = "P5\n" + std::to_string(Size) + " " + std::to_string(Size) + "\n65535\n";
  for (int Y = 0; Y < Size; ++Y) {
    for (int X = 0; X < Size; ++X) {
      const int Level = (X + Y) * 65535 / (2 * Size);
      Bytes += static_cast<char>(Level >> 8);
      Bytes += static_cast<char>(Level & 0xff);
    }
  }
  return Bytes;
}

// An icon of Apple's of 128 x 128 pixels in its older form: red, green and blue each a channel
// of its own, run-length coded (here in runs of distinct bytes), with an 8-bit mask beside.
std::string Icns32(const QImage& Image) {
  const auto Chunk = [](const char* Kind, const std::string& Data) {
    const auto Length = static_cast<uint32_t>(Data.size() + 8);
    std::string Bytes = Kind;
    for (const int Shift : {24, 16, 8, 0}) Bytes += static_cast<char>((Length >> Shift) & 0xff);
    return Bytes + Data;
  };
  constexpr size_t Run = 128;
  std::string Channels(4, '\0');
  std::string Mask;
  for (const int Shift : {16, 8, 0}) {
    std::string Channel;
    for (int Y = 0; Y < Image.height(); ++Y) {
      for (int X = 0; X < Image.width(); ++X) {
        Channel += static_cast<char>((Image.pixel(X, Y) >> Shift) & 0xff);
        if (Shift == 0) Mask += static_cast<char>(qAlpha(Image.pixel(X, Y)));
      }
    }
    for (size_t At = 0; At < Channel.size(); At += Run) {
      Channels += static_cast<char>(Run - 1) + Channel.substr(At, Run);
    }
  }
  const std::string Body = Chunk("it32", Channels) + Chunk("t8mk", Mask);
  return Chunk("icns", Body).substr(0, 8) + Body;
}

// ImageMagick's convert turns the file From of Folder into To with Steps between them.
std::function<std::string()> Converted(const TempDir& Folder, const std::string& From,
                                       const QStringList& Steps, const std::string& To) {
  return [&Folder, From, Steps, To] {
    test::RunConvert(QStringList{QString::fromStdString(Folder / From)} + Steps +
                     QStringList{QString::fromStdString(Folder / To)});
    return test::ReadFile(Folder / To);
  };
}

// A picture convert makes from Steps alone, with no file to start from.
std::function<std::string()> Made(const TempDir& Folder, const QStringList& Steps,
                                  const std::string& To) {
  return [&Folder, Steps, To] {
    test::RunConvert(Steps + QStringList{QString::fromStdString(Folder / To)});
    return test::ReadFile(Folder / To);
  };
}

std::string Svg(const std::string& Body, int Size = Large) {
  const std::string Side = std::to_string(Size);
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='" +
         Side + "' height='" + Side + "'>" + Body + "</svg>";
}

std::string EmbeddedPngSvg() {
  const QByteArray Png = QByteArray::fromStdString(Written(Painted(64), "png")).toBase64();
  return Svg("<image x='0' y='0' width='400' height='400' xlink:href='data:image/png;base64," +
             Png.toStdString() + "'/>");
}

// The frames a moving picture shows after its first, as many as it has up to this.
constexpr int FramesLookedAt = 3;

// A drawing is drawn again at the size it is shown at, larger than its own here.
constexpr TSize DrawnAgainAt{2 * Large, 2 * Large};

// The picture Decoder decodes, and its next frames when it moves, or the drawing drawn again.
std::vector<QImage> Decoded(IPictureDecoder& Decoder) {
  const TCancel Never;
  std::vector<QImage> Frames{
      test::AsImage(DecodeWhole(Decoder, MaxImageBytes, Never, HeapPixels)).copy()};
  if (const std::shared_ptr<const IDrawing> Drawing = Decoder.Drawing()) {
    Frames.push_back(test::AsImage(Drawing->Render(DrawnAgainAt, HeapPixels, Never)).copy());
  }
  if (!Decoder.Header().Animated) return Frames;
  TPixelBuffer Frame = Decoder.AllocateFrame(HeapPixels);
  // As the viewer plays it: the pixels the decoder writes are finished after.
  while (Frames.size() <= FramesLookedAt && Decoder.DecodeFrame(Frame, false, Never)) {
    FinishRows(Frame, 0, Frame.Height(),
               TSrgbConversion(Decoder.Header().IccProfile, Frame.Format()), Never);
    FinishPicture(Frame);
    Frames.push_back(test::AsImage(Frame).copy());
    Frame.Reinterpret(Decoder.Header().Format);
  }
  return Frames;
}

// The picture decoded here in the test by the decoders the decoder program has, with nothing
// shut in: what the decoder program is to show of it. Empty when they cannot read it.
std::vector<QImage> DecodedHere(const std::string& FileName) {
  const TCancel Never;
  const TOpenPicture Open =
      ProgramDecoders({}).Open(std::make_unique<TFileSource>(FileName, &Never), FileName, &Never);
  if (!Open.Decoder) return {};
  return Decoded(*Open.Decoder);
}

// Every way a picture's decoder may go, threads included, in every format the viewer shows: one
// the decoders read with nothing shut in is shown alike by the decoder program in its sandbox.
TEST(SandboxedPictures, EveryPictureItsDecoderReadsIsShownFromInsideTheSandbox) {
  TempDir Folder;
  test::WriteFile(Folder / "painted.png", Written(Painted(), "png"));
  test::WriteFile(Folder / "small.png", Written(Painted(64), "png"));
  const QStringList Frames{"-delay",
                           "10",
                           "-dispose",
                           "Background",
                           "-size",
                           "400x400",
                           "xc:none",
                           "-fill",
                           "red",
                           "-draw",
                           "circle 200,200 200,100",
                           "-size",
                           "400x400",
                           "xc:#8000ff00"};
  struct Case {
    const char* Name;
    std::function<std::string()> Bytes;
    // False where the decoder program draws with fonts loaded ahead what the test draws with
    // others.
    bool SamePixels = true;
  };
  const Case Cases[] = {
      {"grey.pgm",
       [] { return Written(Opaque().convertToFormat(QImage::Format_Grayscale8), "pgm"); }},
      {"grey16.pgm", [] { return Grey16Pgm(); }},
      {"small-grey.pgm",
       [] { return Written(Opaque(362).convertToFormat(QImage::Format_Grayscale8), "pgm"); }},
      {"mono.pbm", [] { return Written(Opaque().convertToFormat(QImage::Format_Mono), "pbm"); }},
      {"colour.ppm", [] { return Written(Opaque(), "ppm"); }},
      {"colour.bmp", [] { return Written(Opaque(), "bmp"); }},
      {"paletted.bmp",
       [] { return Written(Opaque().convertToFormat(QImage::Format_Indexed8), "bmp"); }},
      {"picture.xpm", [] { return Written(Painted(64), "xpm"); }},
      {"alpha.ico", [] { return Written(Painted(256), "ico"); }},
      {"paletted.ico",
       Made(Folder, {"-size", "256x256", "gradient:red-blue", "-colors", "16", "-type", "Palette"},
            "paletted.ico")},
      {"pointer.cur", Converted(Folder, "small.png", {}, "pointer.cur")},
      {"large.icns", [] { return Written(Painted(512), "icns"); }},
      {"small.icns", [] { return Written(Painted(128), "icns"); }},
      {"32-bit.icns", [] { return Icns32(Painted(128)); }},
      {"still.gif", Converted(Folder, "painted.png", {}, "still.gif")},
      {"moving.gif", Made(Folder, Frames, "moving.gif")},
      {"still.webp", [] { return Written(Painted(), "webp"); }},
      {"moving.webp", Made(Folder, Frames + QStringList{"-quality", "100"}, "moving.webp")},
      {"photo.jpg", [] { return Written(Opaque(), "jpeg"); }},
      {"grey.jpeg",
       [] { return Written(Opaque().convertToFormat(QImage::Format_Grayscale8), "jpeg"); }},
      {"cmyk.jpg", Converted(Folder, "painted.png", {"-colorspace", "CMYK"}, "cmyk.jpg")},
      {"alpha.png", [] { return Written(Painted(), "png"); }},
      {"grey16.png",
       [] { return Written(Opaque().convertToFormat(QImage::Format_Grayscale16), "png"); }},
      {"paletted.png",
       [] { return Written(Opaque().convertToFormat(QImage::Format_Indexed8), "png"); }},
      {"picture.tga", [] { return test::TgaOf(Opaque()); }},
      {"picture.tif", [] { return Written(Painted(), "tiff"); }},
      {"picture.heic", [] { return test::HeifOf(Opaque(), false); }},
      {"picture.avif", [] { return test::HeifOf(Opaque(), true); }},
      {"picture.jxl", [] { return test::JxlOf(Opaque()); }},
      {"opacity.svg",
       [] {
         return Svg(
             "<g opacity='0.5'><rect width='400' height='400' fill='red'/>"
             "<circle cx='200' cy='200' r='150' fill='blue'/></g>");
       }},
      {"translucent.svg",
       [] {
         return Svg(
             "<rect width='400' height='400' fill='green'/>"
             "<circle cx='200' cy='200' r='180' fill='blue' fill-opacity='0.4'/>");
       }},
      {"embedded.svg", [] { return EmbeddedPngSvg(); }},
      // A font of the machine's beside those loaded ahead, where it has one.
      {"lettered.svg",
       [] {
         return Svg(
             "<text x='10' y='200' font-size='60' font-family='Helvetica'>Ag</text>"
             "<text x='10' y='300' font-size='60' font-family='Courier'>Ag</text>");
       },
       false},
  };
  const TCancel Never;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string FileName = Folder / C.Name;
    test::WriteFile(FileName, C.Bytes());
    const std::vector<QImage> Expected = DecodedHere(FileName);
    ASSERT_FALSE(Expected.empty()) << "the decoders cannot read the picture made";
    try {
      const TOpenPicture Shown = test::PictureHost().OpenPicture(FileName, &Never, false);
      const std::vector<QImage> Got = Decoded(*Shown.Decoder);
      ASSERT_EQ(Got.size(), Expected.size());
      for (size_t Frame = 0; Frame < Got.size(); ++Frame) {
        EXPECT_EQ(Got[Frame].size(), Expected[Frame].size()) << "frame " << Frame;
        if (!C.SamePixels) continue;
        EXPECT_TRUE(Got[Frame] == Expected[Frame]) << "frame " << Frame;
      }
    } catch (const Exception& Failure) {
      ADD_FAILURE() << Failure.what();
    }
  }
}

}  // namespace
}  // namespace orvi
