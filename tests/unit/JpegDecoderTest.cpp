/*
 * Compares the direct JPEG decoder with Qt's reader and fixes which files it takes, leaves or
 * refuses. DecodeJpeg has three answers: an image, an empty optional for a sound picture that Qt's
 * reader should handle, and an exception for one that is damaged or too large. The fixture builds
 * one small detailed picture, and the cases alter its JPEG bytes, write them to a temporary
 * directory and decode them from there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImageReader>

#include "platform/qt/JpegDecoder.h"
#include "platform/qt/QtPicture.h"
#include "support/JpegFiles.h"
#include "support/TempDir.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

// Still a limit of 1 GiB, which the 65000 x 65000 claim below exceeds with its 16.9 GB at four
// bytes a pixel.
constexpr qint64 Unbounded = qint64{1} << 30;

struct Case {
  const char* Name;
  std::string Bytes;
};

// The descriptor stays this function's to close, after a result and after an exception alike; the
// exception is passed on for the tests that expect it.
std::optional<QImage> DecodeFile(const std::string& FileName, qint64 MaxBytes = Unbounded) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) throw std::runtime_error("cannot open " + FileName);
  try {
    std::optional<QImage> Image = DecodeJpeg(Fd, MaxBytes);
    close(Fd);
    return Image;
  } catch (...) {
    close(Fd);
    throw;
  }
}

QImage DecodedByQt(const std::string& FileName) {
  QImageReader Reader(QString::fromStdString(FileName), "jpeg");
  // Without this Qt would ignore the EXIF orientation. The conversion below gives grey pictures
  // the same format as the decoder's, since images of different formats do not compare equal.
  Reader.setAutoTransform(true);
  return Reader.read().convertToFormat(QImage::Format_RGB32);
}

class JpegDecoderTest : public testing::Test {
 protected:
  std::string Write(const Case& C) {
    const std::string FileName = Dir / C.Name;
    test::WriteFile(FileName, C.Bytes);
    return FileName;
  }
  test::TempDir Dir;
  const QImage Picture = test::Detailed(67, 45);
  // Built from Picture, so it must be declared after it: members are initialised in order of
  // declaration.
  const std::string Baseline = test::JpegOf(Picture);
};

TEST_F(JpegDecoderTest, GivesThePixelsOfQtsReader) {
  for (const Case& C :
       {Case{"baseline.jpg", Baseline}, Case{"progressive.jpg", test::JpegOf(Picture, true)},
        Case{"grey.jpg", test::JpegOf(Picture.convertToFormat(QImage::Format_Grayscale8))},
        Case{"cut-short.jpg", Baseline.substr(0, Baseline.size() / 2)},
        Case{"upright-exif.jpg", test::WithExifOrientation(Baseline, 1, true)}}) {
    const std::string FileName = Write(C);
    const std::optional<QImage> Ours = DecodeFile(FileName);
    ASSERT_TRUE(Ours) << C.Name;
    EXPECT_EQ(Ours->format(), QImage::Format_RGB32) << C.Name << ": paints without conversion";
    // Pixels must match exactly, even for the file cut in half, where both decoders have to fill
    // the missing part alike.
    EXPECT_TRUE(*Ours == DecodedByQt(FileName)) << C.Name;
  }
}

TEST_F(JpegDecoderTest, LeavesTurnedAndCmykPicturesToQtsReader) {
  struct Turned {
    Case File;
    QSize Shown;
  };
  // Orientations 6 and 8 are quarter turns, so 67 x 45 is shown as 45 x 67; orientation 2 only
  // mirrors and keeps the size. The flag selects the byte order of the EXIF data.
  for (const Turned& T :
       {Turned{{"turned-motorola.jpg", test::WithExifOrientation(Baseline, 6, true)}, {45, 67}},
        Turned{{"turned-intel.jpg", test::WithExifOrientation(Baseline, 8, false)}, {45, 67}},
        Turned{{"mirrored.jpg", test::WithExifOrientation(Baseline, 2, true)}, {67, 45}},
        Turned{{"cmyk.jpg", test::CmykJpeg(20, 10)}, {20, 10}}}) {
    const std::string FileName = Write(T.File);
    EXPECT_FALSE(DecodeFile(FileName)) << T.File.Name;
    EXPECT_EQ(DecodePicture(FileName, Unbounded).size(), T.Shown) << T.File.Name;
    // Here too the answer is empty rather than an image with the wrong orientation or colours.
    EXPECT_FALSE(DecodeWithoutPlugins(FileName, Unbounded)) << T.File.Name;
  }
}

TEST_F(JpegDecoderTest, RefusesDamagedAndOversizedPictures) {
  struct Refused {
    Case File;
    qint64 MaxBytes;
  };
  // The last file is sound, but its pixels take 67 * 45 * 4 = 12060 bytes, one more than it is
  // allowed.
  for (const Refused& R :
       {Refused{{"nonsense.jpg", std::string("\xFF\xD8 no JPEG follows", 19)}, Unbounded},
        Refused{{"start-only.jpg", std::string("\xFF\xD8", 2)}, Unbounded},
        Refused{{"claims-65000.jpg", test::WithFrameSize(Baseline, 65000, 65000)}, Unbounded},
        Refused{{"past-the-bound.jpg", Baseline}, 67 * 45 * 4 - 1}}) {
    EXPECT_THROW(DecodeFile(Write(R.File), R.MaxBytes), Exception) << R.File.Name;
  }
}

TEST_F(JpegDecoderTest, OnlyJpegsAreDecodedBeforeTheToolkitIsUp) {
  const QImage Png = test::Detailed(5, 5);
  ASSERT_TRUE(Png.save(QString::fromStdString(Dir / "a.png")));
  // Another format is no error at this stage: the empty result leaves it to be decoded later.
  EXPECT_FALSE(DecodeWithoutPlugins(Dir / "a.png", Unbounded));
  const std::optional<QImage> Jpeg = DecodeWithoutPlugins(Write({"a.JPE", Baseline}), Unbounded);
  ASSERT_TRUE(Jpeg);
  EXPECT_EQ(Jpeg->size(), QSize(67, 45));
}

}  // namespace
}  // namespace orvi
