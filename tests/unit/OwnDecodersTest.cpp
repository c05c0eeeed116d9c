#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColorSpace>
#include <QImageReader>

#include "platform/qt/JpegDecoder.h"
#include "platform/qt/PngDecoder.h"
#include "platform/qt/QtPicture.h"
#include "support/JpegFiles.h"
#include "support/Pictures.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

constexpr qint64 Unbounded = qint64{1} << 30;

struct Case {
  const char* Name;
  std::string Bytes;
};

using TDecoder = std::optional<QImage> (*)(int, qint64);

std::optional<QImage> DecodeFile(const std::string& FileName, qint64 MaxBytes = Unbounded,
                                 TDecoder Decoder = DecodeJpeg) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) throw std::runtime_error("cannot open " + FileName);
  try {
    std::optional<QImage> Image = Decoder(Fd, MaxBytes);
    close(Fd);
    return Image;
  } catch (...) {
    close(Fd);
    throw;
  }
}

// Qt's reading of the file, without the colour space it records: the viewer paints the pixels
// as they are.
QImage DecodedByQt(const std::string& FileName, const char* Format = "jpeg") {
  QImageReader Reader(QString::fromStdString(FileName), Format);
  Reader.setAutoTransform(true);
  QImage Image = Reader.read();
  Image.setColorSpace(QColorSpace());
  return Image;
}

class OwnDecoderTest : public testing::Test {
 protected:
  std::string Write(const Case& C) {
    std::string FileName = Dir / C.Name;
    test::WriteFile(FileName, C.Bytes);
    return FileName;
  }
  test::TempDir Dir;
  const QImage Picture = test::Detailed(67, 45);
  const std::string Baseline = test::JpegOf(Picture);
};

TEST_F(OwnDecoderTest, JpegGivesThePixelsOfQtsReader) {
  for (const Case& C :
       {Case{"baseline.jpg", Baseline}, Case{"progressive.jpg", test::JpegOf(Picture, true)},
        Case{"grey.jpg", test::JpegOf(Picture.convertToFormat(QImage::Format_Grayscale8))},
        Case{"cut-short.jpg", Baseline.substr(0, Baseline.size() / 2)},
        Case{"upright-exif.jpg", test::WithExifOrientation(Baseline, 1, true)}}) {
    const std::string FileName = Write(C);
    const std::optional<QImage> Ours = DecodeFile(FileName);
    ASSERT_TRUE(Ours) << C.Name;
    EXPECT_EQ(Ours->format(), QImage::Format_RGB32) << C.Name << ": paints without conversion";
    EXPECT_TRUE(*Ours == DecodedByQt(FileName).convertToFormat(QImage::Format_RGB32)) << C.Name;
  }
}

TEST_F(OwnDecoderTest, JpegLeavesTurnedAndCmykPicturesToQtsReader) {
  std::string UnreadableExif = test::WithExifOrientation(Baseline, 1, true);
  UnreadableExif.replace(UnreadableExif.find("Exif") + 6, 2, "XX");
  struct Turned {
    Case File;
    QSize Shown;
  };
  for (const Turned& T :
       {Turned{{"turned-motorola.jpg", test::WithExifOrientation(Baseline, 6, true)}, {45, 67}},
        Turned{{"turned-intel.jpg", test::WithExifOrientation(Baseline, 8, false)}, {45, 67}},
        Turned{{"mirrored.jpg", test::WithExifOrientation(Baseline, 2, true)}, {67, 45}},
        Turned{{"unreadable-exif.jpg", UnreadableExif}, {67, 45}},
        Turned{{"cmyk.jpg", test::CmykJpeg(20, 10)}, {20, 10}}}) {
    const std::string FileName = Write(T.File);
    EXPECT_FALSE(DecodeFile(FileName)) << T.File.Name;
    EXPECT_EQ(DecodePicture(FileName, Unbounded).size(), T.Shown) << T.File.Name;
    EXPECT_FALSE(DecodeWithoutPlugins(FileName, Unbounded)) << T.File.Name;
  }
}

TEST_F(OwnDecoderTest, JpegRefusesDamagedAndOversizedPictures) {
  struct Refused {
    Case File;
    qint64 MaxBytes;
  };
  for (const Refused& R :
       {Refused{{"nonsense.jpg", std::string("\xFF\xD8", 2) + " no JPEG follows"}, Unbounded},
        Refused{{"start-only.jpg", std::string("\xFF\xD8", 2)}, Unbounded},
        Refused{{"claims-65000.jpg", test::WithFrameSize(Baseline, 65000, 65000)}, Unbounded},
        Refused{{"past-the-bound.jpg", Baseline}, 67 * 45 * 4 - 1}}) {
    EXPECT_THROW(DecodeFile(Write(R.File), R.MaxBytes), Exception) << R.File.Name;
  }
}

TEST_F(OwnDecoderTest, PngGivesThePixelsOfQtsReader) {
  const QImage Translucent = test::Detailed(67, 45).convertToFormat(QImage::Format_ARGB32);
  QImage Alpha = Translucent;
  for (int Y = 0; Y < Alpha.height(); ++Y) {
    for (int X = 0; X < Alpha.width(); ++X) {
      const QRgb P = Alpha.pixel(X, Y);
      Alpha.setPixel(X, Y, qRgba(qRed(P), qGreen(P), qBlue(P), (X * 9 + Y) & 0xFF));
    }
  }
  for (const Case& C :
       {Case{"qt.png", test::PictureBytes("png", 67, 45)},
        Case{"rgb.png", test::PngOf(Picture, {})},
        Case{"rgba.png", test::PngOf(Alpha, {.Alpha = true})},
        Case{"interlaced.png", test::PngOf(Alpha, {.Alpha = true, .Interlaced = true})},
        Case{"gamma.png", test::PngOf(Picture, {.Gamma = 1.8})}}) {
    const std::string FileName = Write(C);
    const std::optional<QImage> Ours = DecodeFile(FileName, Unbounded, DecodePng);
    ASSERT_TRUE(Ours) << C.Name;
    const QImage Theirs = DecodedByQt(FileName, "png");
    EXPECT_EQ(Ours->format(), Theirs.format()) << C.Name;
    EXPECT_TRUE(*Ours == Theirs) << C.Name;
  }
}

TEST_F(OwnDecoderTest, PngLeavesOtherKindsToQtsReader) {
  struct Left {
    const char* Name;
    QImage Image;
  };
  for (const Left& L : {Left{"grey.png", Picture.convertToFormat(QImage::Format_Grayscale8)},
                        Left{"palette.png", Picture.convertToFormat(QImage::Format_Indexed8)}}) {
    ASSERT_TRUE(L.Image.save(QString::fromStdString(Dir / L.Name), "png"));
  }
  Write({"sixteen-bit.png", test::PngOf(Picture, {.BitDepth = 16})});
  Write({"transparent-colour.png", test::PngOf(Picture, {.TransparentColour = true})});
  for (const char* Name :
       {"grey.png", "palette.png", "sixteen-bit.png", "transparent-colour.png"}) {
    EXPECT_FALSE(DecodeFile(Dir / Name, Unbounded, DecodePng)) << Name;
    EXPECT_EQ(DecodePicture(Dir / Name, Unbounded).size(), QSize(67, 45)) << Name;
  }
}

TEST_F(OwnDecoderTest, PngRefusesDamagedAndOversizedPictures) {
  const std::string Rgb = test::PngOf(Picture, {});
  struct Refused {
    Case File;
    qint64 MaxBytes;
  };
  for (const Refused& R :
       {Refused{{"nonsense.png", std::string("\x89PNG\r\n\x1a\n", 8) + " no PNG follows"},
                Unbounded},
        Refused{{"cut-in-data.png", Rgb.substr(0, Rgb.size() / 2)}, Unbounded},
        Refused{{"no-end.png", Rgb.substr(0, Rgb.size() - 12)}, Unbounded},
        Refused{{"claims-100000.png", test::PngHeaderOnly(100000, 100000)}, Unbounded},
        Refused{{"past-the-bound.png", Rgb}, 67 * 45 * 4 - 1}}) {
    const std::string FileName = Write(R.File);
    EXPECT_THROW(DecodeFile(FileName, R.MaxBytes, DecodePng), Exception) << R.File.Name;
    if (R.MaxBytes == Unbounded) {
      EXPECT_TRUE(DecodedByQt(FileName, "png").isNull()) << R.File.Name << ": Qt refuses it too";
    }
  }
}

TEST_F(OwnDecoderTest, OnlyOurDecodersRunBeforeTheToolkitIsUp) {
  const std::optional<QImage> Jpeg = DecodeWithoutPlugins(Write({"a.JPE", Baseline}), Unbounded);
  ASSERT_TRUE(Jpeg);
  EXPECT_EQ(Jpeg->size(), QSize(67, 45));
  const std::optional<QImage> Png =
      DecodeWithoutPlugins(Write({"a.png", test::PngOf(Picture, {})}), Unbounded);
  ASSERT_TRUE(Png);
  EXPECT_EQ(Png->size(), QSize(67, 45));
  EXPECT_FALSE(DecodeWithoutPlugins(Write({"a.bmp", test::PictureBytes("bmp", 4, 4)}), Unbounded));
}

}  // namespace
}  // namespace orvi
