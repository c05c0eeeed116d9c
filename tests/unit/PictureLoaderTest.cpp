#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImageWriter>
#include <filesystem>

#include "platform/qt/QtPicture.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

using test::TempDir;

bool Opens(const std::string& FileName, QtPicture& Picture) {
  try {
    Picture.LoadFromFile(FileName);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TEST(PictureLoader, EveryAcceptedEndingOpensWithItsDecoder) {
  TempDir Dir;
  struct Case {
    const char* Name;
    const char* Format;
    int Height = 16;
  };
  for (const Case& C :
       {Case{"a.png", "png"}, Case{"a.PNG", "png"}, Case{"a.bmp", "bmp"}, Case{"a.jpg", "jpeg"},
        Case{"a.jpeg", "jpeg"}, Case{"a.JPE", "jpeg"}, Case{"a.jfif", "jpeg"}, Case{"a.ico", "ico"},
        Case{"a.cur", "cur"}, Case{"a.xpm", "xpm"}, Case{"a.tif", "tiff"}, Case{"a.tiff", "tiff"},
        Case{"a.ppm", "ppm"}, Case{"a.pgm", "pgm"}, Case{"a.pbm", "pbm"},
        Case{"a.icns", "icns", 32}}) {
    test::WritePicture(Dir / C.Name, C.Format, 32, C.Height);
    QtPicture Picture;
    EXPECT_TRUE(Opens(Dir / C.Name, Picture)) << C.Name;
    EXPECT_EQ(Picture.Width(), 32) << C.Name;
    EXPECT_EQ(Picture.Height(), C.Height) << C.Name;
  }
  test::WriteFile(Dir / "a.gif", test::TinyGif());
  QtPicture Gif;
  EXPECT_TRUE(Opens(Dir / "a.gif", Gif));
  EXPECT_EQ(Gif.Width(), 1);
}

TEST(PictureLoader, FailuresLeaveThePictureEmpty) {
  TempDir Dir;
  test::WritePicture(Dir / "png-named.jpg", "png", 8, 8);
  test::WritePicture(Dir / "a.txt", "png", 8, 8);
  test::WritePicture(Dir / "dot.", "png", 8, 8);
  test::WriteFile(Dir / "empty.png", "");
  test::WriteFile(Dir / "text.gif", "this is no picture");
  test::WriteFile(Dir / "noending-text", "this is no picture");
  test::WriteFile(Dir / "bomb.png", test::PngHeaderOnly(100000, 100000));
  test::WriteFile(Dir / "truncated.png", test::PictureBytes("png", 64, 64).substr(0, 40));
  std::filesystem::create_directory(Dir / "folder.png");
  ASSERT_EQ(mkfifo((Dir / "pipe.png").c_str(), 0600), 0);
  for (const char* Name :
       {"png-named.jpg", "a.txt", "dot.", "empty.png", "text.gif", "noending-text", "bomb.png",
        "truncated.png", "missing.png", "folder.png"}) {
    QtPicture Picture;
    test::WritePicture(Dir / "good.png", "png", 5, 5);
    Picture.LoadFromFile(Dir / "good.png");
    EXPECT_FALSE(Opens(Dir / Name, Picture)) << Name;
    EXPECT_EQ(Picture.Width(), 0) << Name;
    EXPECT_EQ(Picture.Height(), 0) << Name;
  }
}

TEST(PictureLoader, NoEndingIsDetectedByContent) {
  TempDir Dir;
  test::WritePicture(Dir / "photo", "jpeg", 12, 7);
  QtPicture Picture;
  EXPECT_TRUE(Opens(Dir / "photo", Picture));
  EXPECT_EQ(Picture.Width(), 12);
}

TEST(PictureLoader, ExifOrientationIsApplied) {
  TempDir Dir;
  QImage Image(40, 20, QImage::Format_RGB32);
  Image.fill(Qt::red);
  QImageWriter Writer(QString::fromStdString(Dir / "turned.jpg"), "jpeg");
  Writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(Writer.write(Image));
  QtPicture Picture;
  ASSERT_TRUE(Opens(Dir / "turned.jpg", Picture));
  EXPECT_EQ(Picture.Width(), 20);
  EXPECT_EQ(Picture.Height(), 40);
}

TEST(PictureLoader, PrepareBitmapConvertsOnceToAPaintFormat) {
  TempDir Dir;
  test::WriteFile(Dir / "a.gif", test::TinyGif());
  test::WritePicture(Dir / "b.pgm", "pgm", 4, 4);
  for (const char* Name : {"a.gif", "b.pgm"}) {
    QtPicture Picture;
    Picture.LoadFromFile(Dir / Name);
    Picture.PrepareBitmap();
    const QImage::Format Format = Picture.Image().format();
    EXPECT_TRUE(Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32_Premultiplied)
        << Name;
    const uchar* Bits = Picture.Image().constBits();
    Picture.PrepareBitmap();
    EXPECT_EQ(Picture.Image().constBits(), Bits) << Name;
  }
}

}  // namespace
}  // namespace orvi
