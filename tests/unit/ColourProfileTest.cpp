#include <gtest/gtest.h>
#include <lcms2.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FormatFiles.h"
#include "pictures/Budget.h"
#include "pictures/ColourProfile.h"
#include "pictures/Decode.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"
#include "platform/posix/DecoderProcess.h"
#include "platform/posix/FileSource.h"
#include "platform/qt/QtPictureHost.h"
#include "platform/qt/QtReaderDecoder.h"
#include "support/JpegFiles.h"
#include "support/PixelImages.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

constexpr int64_t Unbounded = int64_t{1} << 30;

// ---- Profiles made here with Little CMS, as a camera or an editor embeds them.

using test::SavedProfile;

cmsToneCurve* SrgbCurve() {
  const cmsFloat64Number Parameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, Parameters);
}

std::string RgbProfile(cmsCIExyYTRIPLE Primaries, cmsToneCurve* Curve) {
  const cmsCIExyY White{0.3127, 0.3290, 1.0};  // D65
  cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
  const std::string Bytes = SavedProfile(cmsCreateRGBProfile(&White, &Primaries, Curves));
  cmsFreeToneCurve(Curve);
  return Bytes;
}

// Display P3: the primaries of DCI-P3 under D65, with the sRGB curve.
std::string DisplayP3() {
  return RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve());
}

// Adobe RGB (1998): wider greens, a plain gamma of 563/256.
std::string AdobeRgb() {
  return RgbProfile({{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}},
                    cmsBuildGamma(nullptr, 563.0 / 256));
}

std::string Srgb() { return SavedProfile(cmsCreate_sRGBProfile()); }

// A grey profile with a gamma of 1.8, as old Mac software wrote them.
std::string GreyGamma18() {
  cmsToneCurve* Curve = cmsBuildGamma(nullptr, 1.8);
  const std::string Bytes = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), Curve));
  cmsFreeToneCurve(Curve);
  return Bytes;
}

QByteArray Bytes(const std::string& S) {
  return QByteArray(S.data(), static_cast<qsizetype>(S.size()));
}

// ---- Pictures.

// Saturated colours, where the gamuts differ most, and every grey.
QImage Colourful(int W, int H) {
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      const int V = (X * 255) / std::max(1, W - 1);
      QRgb Pixel = qRgb(V, V, V);
      switch ((Y / 4) % 4) {
        case 0:
          Pixel = qRgb(V, 255 - V, 40);
          break;
        case 1:
          Pixel = qRgb(30, V, 255 - V);
          break;
        case 2:
          Pixel = qRgb(255 - V, 20, V);
          break;
        default:
          break;
      }
      Image.setPixel(X, Y, Pixel);
    }
  }
  return Image;
}

// A JPEG of the best quality, so that decoders differ least.
std::string FineJpeg(const QImage& Image) {
  QByteArray Out;
  QBuffer Buffer(&Out);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, "jpeg");
  Writer.setQuality(100);
  if (!Writer.write(Image)) throw std::runtime_error("cannot write a JPEG");
  return Out.toStdString();
}

std::string TiffWithProfile(const QImage& Image, const std::string& Profile) {
  QImage Tagged = Image;
  Tagged.setColorSpace(QColorSpace::fromIccProfile(Bytes(Profile)));
  QByteArray Out;
  QBuffer Buffer(&Out);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, "tiff");
  if (!Writer.write(Tagged)) throw std::runtime_error("cannot write a TIFF");
  return Out.toStdString();
}

// The largest difference in any colour channel (and alpha, when With says so) of two pictures.
int MaxDifference(const QImage& A, const QImage& B, bool WithAlpha = false) {
  if (A.size() != B.size()) return 256;
  int Most = 0;
  for (int Y = 0; Y < A.height(); ++Y) {
    for (int X = 0; X < A.width(); ++X) {
      const QRgb P = A.pixel(X, Y);
      const QRgb Q = B.pixel(X, Y);
      Most = std::max({Most, std::abs(qRed(P) - qRed(Q)), std::abs(qGreen(P) - qGreen(Q)),
                       std::abs(qBlue(P) - qBlue(Q))});
      if (WithAlpha) Most = std::max(Most, std::abs(qAlpha(P) - qAlpha(Q)));
    }
  }
  return Most;
}

// The root mean square difference of the colour channels of two pictures, a share of the range.
double Rmse(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.isNull()) return 1;
  double Sum = 0;
  for (int Y = 0; Y < A.height(); ++Y) {
    for (int X = 0; X < A.width(); ++X) {
      const QRgb P = A.pixel(X, Y);
      const QRgb Q = B.pixel(X, Y);
      for (const int D : {qRed(P) - qRed(Q), qGreen(P) - qGreen(Q), qBlue(P) - qBlue(Q)}) {
        Sum += double(D) * D;
      }
    }
  }
  return std::sqrt(Sum / (3.0 * A.width() * A.height())) / 255;
}

// The file through the viewer's own path: the registry picks the decoder.
QImage Shown(const std::string& FileName) {
  return test::AsImage(DecodePicture(FileName, Unbounded)).convertToFormat(QImage::Format_ARGB32);
}

enum class TReader { OursJpeg, OursPng, Qt };

// The file through one decoder, chosen here rather than by the registry.
QImage ShownBy(TReader Reader, const std::string& FileName, const char* QtFormat = "") {
  const TCancel Never;
  TFileSource Source(FileName, &Never);
  TPixelBuffer Image;
  if (Reader == TReader::OursJpeg) {
    TJpegDecoder Decoder(Source);
    Image = DecodeWhole(Decoder, Unbounded, Never, HeapPixels);
  } else if (Reader == TReader::OursPng) {
    TPngDecoder Decoder(Source);
    Image = DecodeWhole(Decoder, Unbounded, Never, HeapPixels);
  } else {
    TQtReaderDecoder Decoder(Source, QtFormat);
    Image = DecodeWhole(Decoder, Unbounded, Never, HeapPixels);
  }
  return test::AsImage(Image);
}

class ColourProfileTest : public testing::Test {
 protected:
  std::string Write(const std::string& Name, const std::string& Content) {
    std::string FileName = Dir / Name;
    test::WriteFile(FileName, Content);
    return FileName;
  }

  // ImageMagick's reading of the file with Steps applied, as 8-bit pixels.
  QImage ByImageMagick(const std::string& FileName, const QStringList& Steps) {
    const std::string Out = FileName + ".ppm";
    try {
      test::RunConvert(QStringList{QString::fromStdString(FileName)} + Steps +
                       QStringList{"-depth", "8", QString::fromStdString("PPM:" + Out)});
    } catch (const std::exception& Failure) {
      ADD_FAILURE() << Failure.what();
      return {};
    }
    QImage Image = QImageReader(QString::fromStdString(Out), "ppm").read();
    return Image.convertToFormat(QImage::Format_ARGB32);
  }

  // The step that converts a picture from its profile to sRGB.
  QStringList ToSrgb() {
    const std::string Target = Dir / "srgb.icc";
    test::WriteFile(Target, Srgb());
    return {"-profile", QString::fromStdString(Target)};
  }

  // ImageMagick's conversion of the file to sRGB.
  QImage ConvertedByImageMagick(const std::string& FileName) {
    return ByImageMagick(FileName, ToSrgb());
  }

  test::TempDir Dir;
  const QImage Picture = Colourful(64, 48);
};

struct TTaggedCase {
  const char* Name;
  std::string Bytes;
};

TEST_F(ColourProfileTest, TaggedPicturesShowWhatImageMagickMakesOfThemInSrgb) {
  const std::string P3 = DisplayP3();
  const std::string Adobe = AdobeRgb();
  const std::string Jpeg = FineJpeg(Picture);
  test::TPngOptions P3Png;
  P3Png.IccProfile = P3;
  test::TPngOptions AdobePng;
  AdobePng.IccProfile = Adobe;
  const QImage Grey = Picture.convertToFormat(QImage::Format_Grayscale8);
  for (const TTaggedCase& C : {
           TTaggedCase{"p3.jpg", test::WithIccProfile(Jpeg, P3)},
           TTaggedCase{"p3.png", test::PngOf(Picture, P3Png)},
           TTaggedCase{"adobe.jpg", test::WithIccProfile(Jpeg, Adobe)},
           TTaggedCase{"adobe.png", test::PngOf(Picture, AdobePng)},
           // Pieces small enough to need many markers.
           TTaggedCase{"p3-pieces.jpg", test::WithIccProfile(Jpeg, P3, 100)},
           TTaggedCase{"grey-gamma.jpg", test::WithIccProfile(FineJpeg(Grey), GreyGamma18())},
           // Read by Qt's reader, which finds the profile.
           TTaggedCase{"p3.tif", TiffWithProfile(Picture, P3)},
       }) {
    const std::string FileName = Write(C.Name, C.Bytes);
    const QImage Ours = Shown(FileName);
    const QImage Theirs = ConvertedByImageMagick(FileName);
    EXPECT_LE(MaxDifference(Ours, Theirs), 2) << C.Name;
    // The profile made a difference that a picture shown as it is would miss.
    QImage Untouched = QImageReader(QString::fromStdString(FileName)).read();
    Untouched.setColorSpace(QColorSpace());
    EXPECT_GE(MaxDifference(Untouched.convertToFormat(QImage::Format_ARGB32), Theirs), 8) << C.Name;
  }
}

TEST_F(ColourProfileTest, TheSameFileShowsTheSameColoursWhicheverDecoderReadsIt) {
  test::TPngOptions Options;
  Options.IccProfile = DisplayP3();
  const std::string Png = Write("p3.png", test::PngOf(Picture, Options));
  const std::string Jpeg = Write("p3.jpg", test::WithIccProfile(FineJpeg(Picture), DisplayP3()));
  EXPECT_EQ(MaxDifference(ShownBy(TReader::OursPng, Png), ShownBy(TReader::Qt, Png, "png")), 0);
  EXPECT_EQ(MaxDifference(ShownBy(TReader::OursJpeg, Jpeg), ShownBy(TReader::Qt, Jpeg, "jpeg")), 0);
}

// The pieces are put together by their numbers, in whatever order the file holds them.
TEST_F(ColourProfileTest, ProfilePiecesOutOfOrderMakeTheSameProfile) {
  const std::string Jpeg = FineJpeg(Picture);
  const std::string P3 = DisplayP3();
  const QImage InOrder =
      ShownBy(TReader::OursJpeg, Write("in-order.jpg", test::WithIccProfile(Jpeg, P3, 100)));
  const QImage Reversed =
      ShownBy(TReader::OursJpeg, Write("reversed.jpg", test::WithIccProfile(Jpeg, P3, 100, true)));
  const QImage Plain = ShownBy(TReader::OursJpeg, Write("plain.jpg", Jpeg));
  EXPECT_EQ(MaxDifference(Reversed, InOrder), 0);
  EXPECT_GE(MaxDifference(Reversed, Plain), 8);
}

TEST_F(ColourProfileTest, AlphaIsKeptAndTheColoursConvertedAsOpaqueOnes) {
  QImage Translucent = Picture.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Translucent.height(); ++Y) {
    for (int X = 0; X < Translucent.width(); ++X) {
      const QRgb P = Translucent.pixel(X, Y);
      Translucent.setPixel(X, Y, qRgba(qRed(P), qGreen(P), qBlue(P), (X * 4 + Y) & 0xFF));
    }
  }
  test::TPngOptions Opaque;
  Opaque.IccProfile = DisplayP3();
  test::TPngOptions WithAlpha = Opaque;
  WithAlpha.Alpha = true;
  const QImage Converted =
      ShownBy(TReader::OursPng, Write("a.png", test::PngOf(Translucent, WithAlpha)));
  const QImage ConvertedOpaque =
      ShownBy(TReader::OursPng, Write("o.png", test::PngOf(Picture, Opaque)));
  // The opaque picture's colours under the translucent one's alpha, premultiplied as painted.
  QImage Expected = ConvertedOpaque.convertToFormat(QImage::Format_ARGB32);
  for (int Y = 0; Y < Translucent.height(); ++Y) {
    for (int X = 0; X < Translucent.width(); ++X) {
      ASSERT_EQ(qAlpha(Converted.pixel(X, Y)), qAlpha(Translucent.pixel(X, Y))) << X << "," << Y;
      const QRgb P = ConvertedOpaque.pixel(X, Y);
      Expected.setPixel(X, Y, qRgba(qRed(P), qGreen(P), qBlue(P), qAlpha(Translucent.pixel(X, Y))));
    }
  }
  EXPECT_EQ(
      MaxDifference(Converted, Expected.convertToFormat(QImage::Format_ARGB32_Premultiplied), true),
      0);
}

struct TUntouchedCase {
  const char* Name;
  std::string Profile;
};

// Profiles that describe sRGB, and ones no colours can be taken from: the pixels stay as decoded.
TEST_F(ColourProfileTest, PicturesAreShownAsTheyAreWithoutAUsableProfileOtherThanSrgb) {
  const std::string P3 = DisplayP3();
  // Every tag said to lie far past the end of the profile.
  std::string TagsPastEnd = P3;
  const auto TagCount = static_cast<size_t>(static_cast<uchar>(P3[131]));
  for (size_t I = 0; I < TagCount; ++I)
    TagsPastEnd.replace(132 + I * 12 + 4, 4, "\xFF\xFF\xFF\x00", 4);
  std::string EndlessTags = P3;
  EndlessTags.replace(128, 4, "\xFF\xFF\xFF\xFF", 4);
  std::string Garbage(3000, '\0');
  for (size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = static_cast<char>((I * 151 + 7) % 251);
  std::string Oversized = P3;
  Oversized.resize(static_cast<size_t>(MaxColourProfileBytes) + 1, '\0');
  const QImage Image = Picture.convertToFormat(QImage::Format_ARGB32);
  for (const TUntouchedCase& C : {
           TUntouchedCase{"none", ""},
           TUntouchedCase{"srgb", Srgb()},
           TUntouchedCase{"grey-srgb-curve",
                          SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), SrgbCurve()))},
           TUntouchedCase{"cut-short", P3.substr(0, P3.size() / 2)},
           TUntouchedCase{"header-only", P3.substr(0, 128)},
           TUntouchedCase{"tags-past-end", TagsPastEnd},
           TUntouchedCase{"endless-tags", EndlessTags},
           TUntouchedCase{"garbage", Garbage},
           TUntouchedCase{"too-large", Oversized},
           TUntouchedCase{"lab", SavedProfile(cmsCreateLab4Profile(nullptr))},
       }) {
    const TPixelBuffer Converted = test::PixelsOf(Image);
    EXPECT_FALSE(ConvertToSrgb(Converted, C.Profile)) << C.Name;
    EXPECT_TRUE(test::AsImage(Converted) == Image) << C.Name;
  }
  EXPECT_TRUE(IsSrgbProfile(Srgb()));
  EXPECT_FALSE(IsSrgbProfile(P3));
  EXPECT_FALSE(IsSrgbProfile(AdobeRgb()));
}

// A profile in APP2 markers that do not make one whole profile is ignored, and the picture shown.
TEST_F(ColourProfileTest, BrokenProfileMarkersLeaveTheJpegAsItIs) {
  const std::string P3 = DisplayP3();
  const std::string First = P3.substr(0, 200);
  const std::string Rest = P3.substr(200);
  const std::string Jpeg = FineJpeg(Picture);
  const QImage Plain = ShownBy(TReader::OursJpeg, Write("plain.jpg", Jpeg));
  std::string ManyPieces;
  for (int I = 1; I <= 100; ++I) ManyPieces += test::IccMarker(std::string(65000, 'x'), I, 100);
  for (const TTaggedCase& C : {
           TTaggedCase{"missing-piece", test::WithMarkers(Jpeg, test::IccMarker(First, 1, 2))},
           TTaggedCase{"twice-the-same", test::WithMarkers(Jpeg, test::IccMarker(First, 1, 2) +
                                                                     test::IccMarker(First, 1, 2) +
                                                                     test::IccMarker(Rest, 2, 2))},
           TTaggedCase{"numbered-zero", test::WithMarkers(Jpeg, test::IccMarker(P3, 0, 1))},
           TTaggedCase{"past-the-count", test::WithMarkers(Jpeg, test::IccMarker(P3, 3, 2))},
           TTaggedCase{"counts-differ", test::WithMarkers(Jpeg, test::IccMarker(First, 1, 2) +
                                                                    test::IccMarker(Rest, 2, 3))},
           TTaggedCase{"tag-only",
                       test::WithMarkers(Jpeg, std::string("\xFF\xE2\x00\x0DICC_PROFILE", 15))},
           // Far more than any profile: read past, never kept whole.
           TTaggedCase{"endless-pieces", test::WithMarkers(Jpeg, ManyPieces)},
       }) {
    const std::string FileName = Write(std::string(C.Name) + ".jpg", C.Bytes);
    const TCancel Never;
    TFileSource Source(FileName, &Never);
    TJpegDecoder Decoder(Source);
    EXPECT_TRUE(Decoder.Header().IccProfile.empty()) << C.Name;
    EXPECT_EQ(MaxDifference(ShownBy(TReader::OursJpeg, FileName), Plain), 0) << C.Name;
  }
}

struct TMismatchCase {
  const char* Name;
  std::string Tagged;
  // The same picture without the profile.
  std::string Plain;
};

// A profile for other colours than the decoded pixels have says nothing true about them: a grey
// profile would turn a colour picture grey.
TEST_F(ColourProfileTest, ProfilesForOtherColoursThanThePixelsHaveAreIgnored) {
  // Adobe RGB's curve is not sRGB's: it changes greys as well.
  const std::string Adobe98 = AdobeRgb();
  const std::string GreyProfile = GreyGamma18();
  const QImage Grey = Picture.convertToFormat(QImage::Format_Grayscale8);
  const std::string Jpeg = FineJpeg(Picture);
  const std::string GreyJpeg = FineJpeg(Grey);
  const std::string Png = test::PngOf(Picture, {});
  const std::string GreyPng = test::QtWritten(Grey, "png");
  for (const TMismatchCase& C : {
           TMismatchCase{"rgb-grey.jpg", test::WithIccProfile(Jpeg, GreyProfile), Jpeg},
           TMismatchCase{"rgb-cmyk.jpg", test::WithIccProfile(Jpeg, test::PrinterCmykProfile()),
                         Jpeg},
           TMismatchCase{"grey-adobe.jpg", test::WithIccProfile(GreyJpeg, Adobe98), GreyJpeg},
           TMismatchCase{"rgb-grey.png", test::WithPngProfile(Png, GreyProfile), Png},
           TMismatchCase{"grey-adobe.png", test::WithPngProfile(GreyPng, Adobe98), GreyPng},
           // Read by Qt's reader.
           TMismatchCase{"rgb-grey.tif", TiffWithProfile(Picture, GreyProfile),
                         test::QtWritten(Picture, "tiff")},
           TMismatchCase{"grey-adobe.tif", TiffWithProfile(Grey, Adobe98),
                         test::QtWritten(Grey, "tiff")},
       }) {
    const QImage Tagged = Shown(Write(C.Name, C.Tagged));
    const QImage Plain = Shown(Write(std::string("plain-") + C.Name, C.Plain));
    EXPECT_EQ(MaxDifference(Tagged, Plain), 0)
        << C.Name << ": RMSE " << Rmse(Tagged, Plain) * 100 << " %";
  }
}

// Every ink in steps across the picture, black in the lower half only.
std::vector<uint8_t> Separations(int W, int H) {
  std::vector<uint8_t> Inks;
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      const int Across = X * 255 / (W - 1);
      const int Down = Y * 255 / (H - 1);
      Inks.insert(Inks.end(), {static_cast<uint8_t>(Across), static_cast<uint8_t>(Down),
                               static_cast<uint8_t>(255 - (Across + Down) / 2),
                               static_cast<uint8_t>(Y < H / 2 ? 0 : Across * 3 / 4)});
    }
  }
  return Inks;
}

// For its lifetime, the folders of shared data the system names are one empty folder.
class TNoSharedData {
 public:
  explicit TNoSharedData(const std::string& Empty) {
    for (const char* Name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      FSaved.push_back({Name, qEnvironmentVariableIsSet(Name), qgetenv(Name)});
      qputenv(Name, QByteArray::fromStdString(Empty));
    }
  }
  ~TNoSharedData() {
    for (const TSaved& Saved : FSaved) {
      if (Saved.Set) {
        qputenv(Saved.Name, Saved.Value);
      } else {
        qunsetenv(Saved.Name);
      }
    }
  }
  TNoSharedData(const TNoSharedData&) = delete;
  TNoSharedData& operator=(const TNoSharedData&) = delete;

 private:
  struct TSaved {
    const char* Name;
    bool Set;
    QByteArray Value;
  };
  std::vector<TSaved> FSaved;
};

struct TCmykCase {
  const char* Name;
  std::string Bytes;
  // ImageMagick's steps from the file to the colours it is to show.
  QStringList Steps;
  // Shown on a system without the standard CMYK profile.
  bool NoStandardProfile = false;
};

TEST_F(ColourProfileTest, CmykJpegsShowWhatImageMagickMakesOfThemInSrgb) {
  const std::string Standard = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  ASSERT_TRUE(std::filesystem::exists(Standard)) << "no standard CMYK profile: libgs-common";
  const std::string Printer = test::PrinterCmykProfile();
  const std::vector<uint8_t> Inks = Separations(64, 48);
  const std::string Adobe = test::CmykJpegOf(Inks, 64, 48, true);
  const std::string Plain = test::CmykJpegOf(Inks, 64, 48, false);
  // ImageMagick writes its own Adobe kind, its inks turned to YCCK.
  test::WriteFile(Dir / "picture.png", test::PngOf(Picture, {}));
  test::RunConvert({QString::fromStdString(Dir / "picture.png"), "-colorspace", "CMYK", "-quality",
                    "100", QString::fromStdString(Dir / "ycck.jpg")});
  const std::string Ycck = test::ReadFile(Dir / "ycck.jpg");
  const QStringList Srgb = ToSrgb();
  // ImageMagick takes every CMYK JPEG for Adobe's inverted kind: negated, a plain one is right.
  const QStringList Negated = QStringList{"-negate"} + Srgb;
  const QStringList ThroughStandard =
      QStringList{"+profile", "*", "-profile", QString::fromStdString(Standard)} + Srgb;
  for (const TCmykCase& C : {
           TCmykCase{"adobe.jpg", test::WithIccProfile(Adobe, Printer), Srgb},
           TCmykCase{"plain.jpg", test::WithIccProfile(Plain, Printer), Negated},
           TCmykCase{"ycck.jpg", test::WithIccProfile(Ycck, Printer), Srgb},
           TCmykCase{"turned.jpg",
                     test::WithExifOrientation(test::WithIccProfile(Adobe, Printer), 6, true),
                     QStringList{"-auto-orient"} + Srgb},
           TCmykCase{"no-profile.jpg", Adobe, ThroughStandard},
           TCmykCase{"plain-no-profile.jpg", Plain, QStringList{"-negate"} + ThroughStandard},
           TCmykCase{"rgb-profile.jpg", test::WithIccProfile(Adobe, DisplayP3()), ThroughStandard},
           // The plain formula.
           TCmykCase{"no-standard.jpg", Adobe, {"-colorspace", "sRGB"}, true},
       }) {
    const std::string FileName = Write(C.Name, C.Bytes);
    const QImage Theirs = ByImageMagick(FileName, C.Steps);
    QImage Ours;
    if (C.NoStandardProfile) {
      test::TempDir Empty;
      {
        const TNoSharedData Without(Empty.Path());
        // The decoder program finds the profile as it starts: one started before has it.
        EndWaitingDecoder();
        Ours = Shown(FileName);
      }
      EndWaitingDecoder();
    } else {
      Ours = Shown(FileName);
    }
    // ImageMagick converts 16-bit samples, Little CMS here 8-bit ones through a table it
    // samples from the profile: they differ by about 0.3 %. A profile left out or applied to
    // the wrong inks is off by 10 % and more.
    EXPECT_LE(Rmse(Ours, Theirs), 0.01) << C.Name;
  }
}

}  // namespace
}  // namespace orvi
