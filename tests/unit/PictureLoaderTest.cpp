/*
 * Opens files of many kinds the way the viewer does and checks the outcome through the picture's
 * size, its pixel format or the absence of a picture. The helper Opened turns an exception into a
 * null pointer, so success and refusal can be tested alike. The files are mostly written by Qt's
 * encoders, with handmade bytes for damaged files and for GIF.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImageWriter>
#include <filesystem>

#include "pictures/JobPicture.h"
#include "support/FakeWindow.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

using test::TempDir;

// The picture as the viewer opens it, nothing for a file it cannot show.
std::unique_ptr<IPicture> Opened(const std::string& FileName) {
  // Ends with this function, while the picture it opened lives on with the caller.
  test::DecodingSource Source;
  try {
    return Source.Open(FileName, true);
  } catch (const Exception&) {
    return nullptr;
  }
}

TEST(PictureLoader, EveryAcceptedEndingOpensWithItsDecoder) {
  TempDir Dir;
  // Name sets the ending and Format the encoder that writes the content, so several endings can
  // share one format. The ICNS case is 32 high because that format holds square icons.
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
    const std::unique_ptr<IPicture> Picture = Opened(Dir / C.Name);
    ASSERT_TRUE(Picture) << C.Name;
    EXPECT_EQ(Picture->Width(), 32) << C.Name;
    EXPECT_EQ(Picture->Height(), C.Height) << C.Name;
  }
  // Handled apart from the table because Qt reads GIF but has no encoder for it.
  test::WriteFile(Dir / "a.gif", test::TinyGif());
  const std::unique_ptr<IPicture> Gif = Opened(Dir / "a.gif");
  ASSERT_TRUE(Gif);
  EXPECT_EQ(Gif->Width(), 1);
}

TEST(PictureLoader, FailuresOpenNothing) {
  TempDir Dir;
  // Sound PNG data under a JPEG ending, a foreign ending and a bare dot: good content does not
  // make up for a wrong ending.
  test::WritePicture(Dir / "png-named.jpg", "png", 8, 8);
  test::WritePicture(Dir / "a.txt", "png", 8, 8);
  test::WritePicture(Dir / "dot.", "png", 8, 8);
  test::WriteFile(Dir / "empty.png", "");
  test::WriteFile(Dir / "text.gif", "this is no picture");
  test::WriteFile(Dir / "noending-text", "this is no picture");
  test::WriteFile(Dir / "bomb.png", test::PngHeaderOnly(100000, 100000));
  // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes keep a readable size
  // but cut off the image data.
  test::WriteFile(Dir / "truncated.png", test::PictureBytes("png", 64, 64).substr(0, 40));
  std::filesystem::create_directory(Dir / "folder.png");
  ASSERT_EQ(mkfifo((Dir / "pipe.png").c_str(), 0600), 0);
  for (const char* Name :
       {"png-named.jpg", "a.txt", "dot.", "empty.png", "text.gif", "noending-text", "bomb.png",
        "truncated.png", "missing.png", "folder.png"}) {
    EXPECT_FALSE(Opened(Dir / Name)) << Name;
  }
}

TEST(PictureLoader, NoEndingIsDetectedByContent) {
  TempDir Dir;
  test::WritePicture(Dir / "photo", "jpeg", 12, 7);
  const std::unique_ptr<IPicture> Picture = Opened(Dir / "photo");
  ASSERT_TRUE(Picture);
  EXPECT_EQ(Picture->Width(), 12);
}

TEST(PictureLoader, ExifOrientationIsApplied) {
  TempDir Dir;
  QImage Image(40, 20, QImage::Format_RGB32);
  Image.fill(Qt::red);
  QImageWriter Writer(QString::fromStdString(Dir / "turned.jpg"), "jpeg");
  // For JPEG, Qt stores this as an orientation tag and leaves the pixels at 40 x 20. A reader that
  // ignores the tag would report that size, not 20 x 40.
  Writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(Writer.write(Image));
  const std::unique_ptr<IPicture> Picture = Opened(Dir / "turned.jpg");
  ASSERT_TRUE(Picture);
  EXPECT_EQ(Picture->Width(), 20);
  EXPECT_EQ(Picture->Height(), 40);
}

TEST(PictureLoader, PrepareBitmapConvertsOnceToAPaintFormat) {
  TempDir Dir;
  test::WriteFile(Dir / "a.gif", test::TinyGif());
  test::WritePicture(Dir / "b.pgm", "pgm", 4, 4);
  // A palette picture and a grey one, neither of which is naturally in one of the two paint
  // formats accepted below.
  for (const char* Name : {"a.gif", "b.pgm"}) {
    const std::unique_ptr<IPicture> Opening = Opened(Dir / Name);
    ASSERT_TRUE(Opening) << Name;
    // A cast to a reference throws if the picture has another type, which fails the test instead
    // of going on with a null pointer.
    auto& Picture = dynamic_cast<TJobPicture&>(*Opening);
    Picture.PrepareBitmap();
    const TPixelFormat Format = Picture.Pixels().Format();
    EXPECT_TRUE(Format == TPixelFormat::Rgb32 || Format == TPixelFormat::Argb32Premultiplied)
        << Name;
    const uint8_t* Bits = Picture.Pixels().Bits();
    Picture.PrepareBitmap();
    // An unchanged address after the second call shows that the pixels were not converted into a
    // new buffer.
    EXPECT_EQ(Picture.Pixels().Bits(), Bits) << Name;
  }
}

}  // namespace
}  // namespace orvi
