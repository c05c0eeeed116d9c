/*
 * Compares the viewer's JPEG and PNG decoders pixel by pixel with Qt's image reader, and checks
 * that damaged, oversized or cancelled decodes end in an exception, not a picture. The fixture
 * writes generated bytes to a temporary folder, and the decoders read them back as files.
 * DecodeFile drives one decoder directly, DecodeBeforeToolkit goes through the picture host, and
 * tests that call DecodePicture leave the choice of decoder to it. The last test checks the memory
 * rule on headers filled in by hand.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImageReader>

#include "FormatFiles.h"
#include "base/Types.h"
#include "pictures/Budget.h"
#include "pictures/Decode.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"
#include "platform/posix/FileSource.h"
#include "platform/qt/QtPictureHost.h"
#include "support/JpegFiles.h"
#include "support/ObservedJobs.h"
#include "support/Pictures.h"
#include "support/PixelImages.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

// Still a limit, of 2^30 bytes: a claimed 65000 x 65000 picture at four bytes a pixel needs
// 16,900,000,000 and is past it.
constexpr int64_t Unbounded = int64_t{1} << 30;

struct Case {
  const char* Name;
  std::string Bytes;
};

enum class TKind { Jpeg, Png };

// Our own decoder of the kind, without the registry: nothing when it leaves the picture to Qt.
std::optional<QImage> DecodeFile(const std::string& FileName, int64_t MaxBytes = Unbounded,
                                 TKind Kind = TKind::Jpeg) {
  const TCancel Never;
  TFileSource Bytes(FileName, &Never);
  if (Kind == TKind::Png) {
    TPngDecoder Png(Bytes);
    return test::AsImage(DecodeWhole(Png, MaxBytes, Never, HeapPixels));
  }
  TJpegDecoder Jpeg(Bytes);
  // A JPEG whose Exif block cannot be read ends here, undecoded. The PNG branch has no such way
  // out: it returns an image or throws.
  if (!Jpeg.Ours()) return std::nullopt;
  return test::AsImage(DecodeWhole(Jpeg, MaxBytes, Never, HeapPixels));
}

// The file as the viewer decodes it while the toolkit is still starting: nothing when no decoder
// reads it.
std::optional<QImage> DecodeBeforeToolkit(const std::string& FileName) {
  const TCancel Never;
  const TOpenPicture Open = test::PictureHost().OpenPicture(FileName, &Never, true);
  if (!Open.Decoder) return std::nullopt;
  return test::AsImage(DecodeWhole(*Open.Decoder, Unbounded, Never, HeapPixels));
}

// Qt's reading of the file, without the colour space it records: the viewer paints the pixels
// as they are.
QImage DecodedByQt(const std::string& FileName, const char* Format = "jpeg") {
  QImageReader Reader(QString::fromStdString(FileName), Format);
  // QImageReader ignores the Exif orientation by default, and its pictures would then differ from
  // our turned ones. A failed read gives a null image, which the PNG refusal test relies on.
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
  // Neither side is a multiple of 8 (67 = 8 * 8 + 3), so the JPEG blocks at the right and bottom
  // reach past the picture's edge.
  const QImage Picture = test::Detailed(67, 45);
  // Members are initialised in the order they stand, so Picture has to stay above this line, which
  // encodes it.
  const std::string Baseline = test::JpegOf(Picture);
};

TEST_F(OwnDecoderTest, JpegGivesThePixelsOfQtsReader) {
  // A JPEG cut in half still has to give a picture, with the missing part looking as Qt leaves it;
  // a PNG cut the same way is refused further down.
  for (const Case& C :
       {Case{"baseline.jpg", Baseline}, Case{"progressive.jpg", test::JpegOf(Picture, true)},
        Case{"grey.jpg", test::JpegOf(Picture.convertToFormat(QImage::Format_Grayscale8))},
        Case{"cut-short.jpg", Baseline.substr(0, Baseline.size() / 2)},
        Case{"upright-exif.jpg", test::WithExifOrientation(Baseline, 1, true)}}) {
    const std::string FileName = Write(C);
    const std::optional<QImage> Ours = DecodeFile(FileName);
    ASSERT_TRUE(Ours) << C.Name;
    EXPECT_EQ(Ours->format(), QImage::Format_RGB32) << C.Name << ": paints without conversion";
    // QImage's == is false for images of different formats, so Qt's result is converted first.
    EXPECT_TRUE(*Ours == DecodedByQt(FileName).convertToFormat(QImage::Format_RGB32)) << C.Name;
  }
}

TEST_F(OwnDecoderTest, JpegIsTurnedByItsExifOrientationAsQtsReaderTurnsIt) {
  for (uint16_t Orientation = 1; Orientation <= 8; ++Orientation) {
    for (const bool BigEndian : {true, false}) {
      const std::string Name = "turned-" + std::to_string(Orientation) + ".jpg";
      const std::string FileName =
          Write({Name.c_str(), test::WithExifOrientation(Baseline, Orientation, BigEndian)});
      const std::optional<QImage> Ours = DecodeFile(FileName);
      ASSERT_TRUE(Ours) << Name;
      // Orientations 5 to 8 swap the axes, so 67 x 45 comes out as 45 x 67; 1 to 4 keep the size.
      EXPECT_EQ(Ours->size(), Orientation >= 5 ? QSize(45, 67) : QSize(67, 45)) << Name;
      EXPECT_TRUE(*Ours == DecodedByQt(FileName).convertToFormat(QImage::Format_RGB32)) << Name;
    }
  }
}

TEST_F(OwnDecoderTest, JpegLeavesUnreadableExifToQtsReader) {
  std::string UnreadableExif = test::WithExifOrientation(Baseline, 1, true);
  // The TIFF header follows "Exif" and two zero bytes, hence the 6. Its first two bytes give the
  // byte order, MM or II, and XX is neither.
  UnreadableExif.replace(UnreadableExif.find("Exif") + 6, 2, "XX");
  const std::string FileName = Write({"unreadable-exif.jpg", UnreadableExif});
  EXPECT_FALSE(DecodeFile(FileName));
  EXPECT_EQ(DecodePicture(FileName, Unbounded).Size(), (TSize{67, 45}));
  const std::optional<QImage> Early = DecodeBeforeToolkit(FileName);
  ASSERT_TRUE(Early) << "the decoder program has Qt's reader at hand";
  EXPECT_EQ(Early->size(), QSize(67, 45));
}

TEST_F(OwnDecoderTest, JpegWithMoreScansThanAnyEncoderWritesIsRefused) {
  const std::string Progressive = test::JpegOf(Picture, true);
  // The last scan, from its start-of-scan marker to the end marker, said again and again.
  const size_t LastScan = Progressive.rfind("\xFF\xDA");
  // The 2 is the length of the end marker FF D9, which is left out of the copy. Inside compressed
  // data an FF is followed by a zero byte or a restart marker, so the last FF DA does start a
  // scan.
  const std::string Scan = Progressive.substr(LastScan, Progressive.size() - 2 - LastScan);
  const auto Repeated = [&](int Times) {
    std::string Bytes = Progressive.substr(0, Progressive.size() - 2);
    for (int I = 0; I < Times; ++I) Bytes += Scan;
    return Bytes + "\xFF\xD9";
  };
  // Repeating a scan is not refused in itself: this file holds the last scan three times and
  // decodes. Only the number of copies sets the next file apart.
  EXPECT_TRUE(DecodeFile(Write({"a-scan-again.jpg", Repeated(2)})));
  EXPECT_THROW(DecodeFile(Write({"endless-scans.jpg", Repeated(2000)})), Exception);
}

TEST_F(OwnDecoderTest, JpegRefusesDamagedAndOversizedPictures) {
  struct Refused {
    Case File;
    int64_t MaxBytes;
  };
  // The last row is a good file with a limit one byte too small: 67 * 45 * 4 = 12060 bytes are
  // needed and 12059 allowed.
  for (const Refused& R :
       {Refused{{"nonsense.jpg", std::string("\xFF\xD8", 2) + " no JPEG follows"}, Unbounded},
        Refused{{"start-only.jpg", std::string("\xFF\xD8", 2)}, Unbounded},
        Refused{{"claims-65000.jpg", test::WithFrameSize(Baseline, 65000, 65000)}, Unbounded},
        Refused{{"past-the-bound.jpg", Baseline}, 67 * 45 * 4 - 1}}) {
    EXPECT_THROW(DecodeFile(Write(R.File), R.MaxBytes), Exception) << R.File.Name;
  }
}

TEST_F(OwnDecoderTest, PngOfEveryKindGivesThePixelsOfQtsReader) {
  const QImage Translucent = test::Detailed(67, 45).convertToFormat(QImage::Format_ARGB32);
  QImage Alpha = Translucent;
  for (int Y = 0; Y < Alpha.height(); ++Y) {
    for (int X = 0; X < Alpha.width(); ++X) {
      const QRgb P = Alpha.pixel(X, Y);
      // The mask wraps the sum so that alpha takes every value: (28, 3) gives 255, and (28, 4)
      // gives 256, which becomes 0.
      Alpha.setPixel(X, Y, qRgba(qRed(P), qGreen(P), qBlue(P), (X * 9 + Y) & 0xFF));
    }
  }
  // Saved before the list below is built, because the list reads both files back into memory.
  // Write then puts the same bytes at the same path.
  for (const char* Name : {"grey.png", "palette.png"}) {
    const QImage::Format Format =
        Name[0] == 'g' ? QImage::Format_Grayscale8 : QImage::Format_Indexed8;
    ASSERT_TRUE(Picture.convertToFormat(Format).save(QString::fromStdString(Dir / Name), "png"));
  }
  for (const Case& C :
       {Case{"qt.png", test::PictureBytes("png", 67, 45)},
        Case{"rgb.png", test::PngOf(Picture, {})},
        Case{"rgba.png", test::PngOf(Alpha, {.Alpha = true})},
        Case{"interlaced.png", test::PngOf(Alpha, {.Alpha = true, .Interlaced = true})},
        Case{"gamma.png", test::PngOf(Picture, {.Gamma = 1.8})},
        Case{"sixteen-bit.png", test::PngOf(Picture, {.BitDepth = 16})},
        Case{"sixteen-bit-alpha.png", test::PngOf(Alpha, {.Alpha = true, .BitDepth = 16})},
        Case{"transparent-colour.png", test::PngOf(Picture, {.TransparentColour = true})},
        Case{"grey.png", test::ReadFile(Dir / "grey.png")},
        Case{"palette.png", test::ReadFile(Dir / "palette.png")}}) {
    const std::string FileName = Write(C);
    const std::optional<QImage> Ours = DecodeFile(FileName, Unbounded, TKind::Png);
    ASSERT_TRUE(Ours) << C.Name;
    // Through Qt's 8-bit straight pixels, as ours come before they are premultiplied.
    const QImage Theirs = DecodedByQt(FileName, "png")
                              .convertToFormat(QImage::Format_ARGB32)
                              .convertToFormat(Ours->format());
    EXPECT_TRUE(*Ours == Theirs) << C.Name;
  }
}

TEST_F(OwnDecoderTest, PngRefusesDamagedAndOversizedPictures) {
  const std::string Rgb = test::PngOf(Picture, {});
  struct Refused {
    Case File;
    int64_t MaxBytes;
  };
  // An IEND chunk takes 12 bytes, four each for length, type and checksum, so no-end.png lacks
  // just that chunk.
  for (const Refused& R :
       {Refused{{"nonsense.png", std::string("\x89PNG\r\n\x1a\n", 8) + " no PNG follows"},
                Unbounded},
        Refused{{"cut-in-data.png", Rgb.substr(0, Rgb.size() / 2)}, Unbounded},
        Refused{{"no-end.png", Rgb.substr(0, Rgb.size() - 12)}, Unbounded},
        Refused{{"claims-100000.png", test::PngHeaderOnly(100000, 100000)}, Unbounded},
        Refused{{"past-the-bound.png", Rgb}, 67 * 45 * 4 - 1}}) {
    const std::string FileName = Write(R.File);
    EXPECT_THROW(DecodeFile(FileName, R.MaxBytes, TKind::Png), Exception) << R.File.Name;
    // The row with the tight limit holds a good PNG that Qt would read, so it is left out of the
    // comparison.
    if (R.MaxBytes == Unbounded) {
      EXPECT_TRUE(DecodedByQt(FileName, "png").isNull()) << R.File.Name << ": Qt refuses it too";
    }
  }
}

TEST_F(OwnDecoderTest, EveryDecoderRunsBeforeTheToolkitIsUp) {
  struct Ours {
    Case File;
    QSize Shown;
  };
  for (const Ours& O :
       {Ours{{"a.JPE", Baseline}, {67, 45}}, Ours{{"a.png", test::PngOf(Picture, {})}, {67, 45}},
        Ours{{"cmyk.jpg", test::CmykJpeg(20, 10)}, {20, 10}},
        Ours{{"a.tga", test::TgaOf(Picture)}, {67, 45}},
        Ours{{"a.bmp", test::PictureBytes("bmp", 4, 4)}, {4, 4}}}) {
    const std::optional<QImage> Decoded = DecodeBeforeToolkit(Write(O.File));
    ASSERT_TRUE(Decoded) << O.File.Name;
    EXPECT_EQ(Decoded->size(), O.Shown) << O.File.Name;
  }
}

TEST_F(OwnDecoderTest, EveryDecoderStopsOnceItsDecodeIsAbandoned) {
  for (const Case& C :
       {Case{"a.jpg", Baseline}, Case{"p.jpg", test::JpegOf(Picture, true)},
        Case{"a.png", test::PngOf(Picture, {})}, Case{"a.bmp", test::PictureBytes("bmp", 67, 45)},
        Case{"a.gif", test::TinyGif()}, Case{"cmyk.jpg", test::CmykJpeg(20, 10)},
        Case{"a.tga", test::TgaOf(Picture)}}) {
    TCancel Cancel;
    // Raised before the decode begins, so the outcome does not depend on timing.
    Cancel.Raise();
    EXPECT_THROW(DecodePicture(Write(C), Unbounded, Cancel), TCancelled) << C.Name;
  }
}

// An 8-bit run-length BMP of W x H whose data ends after two pixels of palette entry 5 (grey).
std::string RleBmpEndingEarly(int W, int H) {
  std::string Palette;
  // A BMP palette entry is four bytes: blue, green, red and a reserved zero. The 256 entries take
  // 1024 bytes.
  for (int I = 0; I < 256; ++I) Palette += {char(I), char(I), char(I), 0};
  // 02 05 is a run of two pixels of entry 5, and 00 01 ends the bitmap. The length is given
  // because a plain C string would stop at the zero byte.
  const std::string Data("\x02\x05\x00\x01", 4);
  // BMP numbers are little-endian: 1078 is 0x436 and becomes 36 04 00 00.
  const auto U32 = [](uint32_t V) {
    return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)};
  };
  const auto U16 = [](uint16_t V) { return std::string{char(V), char(V >> 8)}; };
  // File header, info header and palette: the data starts at byte 1078, and the whole file is 1082
  // bytes long.
  const uint32_t Offset = 14 + 40 + 1024;
  // A positive height stores the rows bottom up, so the two grey pixels belong to the bottom row.
  return "BM" + U32(Offset + 4) + U32(0) + U32(Offset) + U32(40) + U32(W) + U32(H) + U16(1) +
         U16(8) + U32(1) + U32(4) + U32(2835) + U32(2835) + U32(256) + U32(0) + Palette + Data;
}

TEST_F(OwnDecoderTest, PixelsADecoderLeavesUnwrittenNeverShowThePictureBefore) {
  // 32 x 32 at four bytes a pixel is the memory a 64 x 64 picture of palette entries takes.
  QImage Red(32, 32, QImage::Format_RGB32);
  Red.fill(Qt::red);
  const std::string First = Write({"red.png", test::PngOf(Red, {})});
  // This image is a temporary that ends with the statement, before the second decode asks for
  // memory. The order of the two decodes matters.
  EXPECT_EQ(test::AsImage(DecodePicture(First, Unbounded)).pixel(0, 0), qRgb(255, 0, 0));
  const QImage Second =
      test::AsImage(DecodePicture(Write({"short.bmp", RleBmpEndingEarly(64, 64)}), Unbounded));
  ASSERT_EQ(Second.size(), QSize(64, 64));
  for (int Y = 0; Y < 64; ++Y) {
    for (int X = 0; X < 64; ++X) {
      const QRgb P = Second.pixel(X, Y);
      // Left-over red is the bytes 00 00 FF FF in little-endian memory. Read as palette entries
      // they would show as black and white, not red, so the test allows only black and the run's
      // grey.
      ASSERT_TRUE(P == qRgb(0, 0, 0) || P == qRgb(5, 5, 5))
          << X << "," << Y << ": " << std::hex << P;
    }
  }
}

TEST(DecoderMemory, WorkBesideThePictureIsBounded) {
  struct Row {
    TSize Stored;
    int Orientation;
    int64_t WorkBytes;
    bool Refused;
  };
  constexpr int64_t MB = int64_t{1} << 20;
  // At four bytes a pixel 16384 x 16384 is exactly 1024 MB and passes, while one more row or
  // column is refused. The work allowed depends on the picture: 300 MB is too much beside that
  // one, yet 324 MB passes beside 12000 x 9000, which takes about 412 MB.
  for (const Row& R : {
           Row{{16384, 16384}, 1, 0, false},
           Row{{16384, 16385}, 1, 0, true},
           Row{{16385, 16384}, 6, 0, true},
           Row{{16384, 16384}, 1, 256 * MB, false},
           Row{{16384, 16384}, 1, 300 * MB, true},
           Row{{10000, 10000}, 1, 200 * MB, false},
           Row{{12000, 9000}, 1, 324 * MB, false},
           Row{{12000, 9000}, 6, 1024 * MB, true},
           Row{{6000, 4000}, 1, 72 * MB, false},
           Row{{16384, 16384}, 1, 805 * MB, true},
       }) {
    TPictureHeader Header;
    Header.Stored = R.Stored;
    Header.Orientation = R.Orientation;
    Header.WorkBytes = R.WorkBytes;
    if (R.Refused) {
      EXPECT_THROW(CheckMemory(Header, MaxImageBytes), Exception) << R.WorkBytes;
    } else {
      EXPECT_NO_THROW(CheckMemory(Header, MaxImageBytes)) << R.WorkBytes;
    }
  }
}

}  // namespace
}  // namespace orvi
