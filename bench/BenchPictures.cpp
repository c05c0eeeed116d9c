/*
 * Draws synthetic test pictures, encodes them and keeps them in the temporary folder, so later
 * runs reuse the files. BenchPicture remembers each name for the process and calls Write on first
 * request; Write calls Render only when the file is not on disk. HugeFolderPicture builds its
 * folder around one such picture. After a change to the drawing or encoding, the old files must be
 * deleted to see it.
 */
#include "BenchPictures.h"

#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "support/ShortcutWriter.h"
#include "unit/FormatFiles.h"

namespace orvi::bench {
namespace {

namespace fs = std::filesystem;

QImage Render(TKind Kind, int Variant) {
  const bool Big = Kind == TKind::FineJpeg6000 || Kind == TKind::SmoothJpeg6000;
  const QSize Size = Big                       ? QSize(6000, 4000)
                     : Kind == TKind::Jpeg1920 ? QSize(1920, 1080)
                     : Kind == TKind::Jpeg1280 ? QSize(1280, 800)
                                               : QSize(4000, 3000);
  QImage Image(Size, QImage::Format_RGB32);
  // A fixed seed for each variant gives the same pixels on every run, so figures from different
  // runs compare.
  std::mt19937 Noise(42 + Variant);
  const bool Fine = Kind != TKind::SmoothJpeg6000;
  for (int Y = 0; Y < Image.height(); ++Y) {
    auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < Image.width(); ++X) {
      const int N = Fine ? static_cast<int>(Noise() & 63) : 0;
      // The masks wrap each channel within 0 to 255. At X = 70, Y = 50 without noise, variant 0
      // gives red 10 and variant 1 gives red 50; green is 10 in both.
      Line[X] = qRgb((X / 7 + N + Variant * 40) & 255, (Y / 5 + N) & 255, ((X + Y) / 11 + N) & 255);
    }
  }
  return Image;
}

const char* Ending(TKind Kind) {
  switch (Kind) {
    case TKind::Png4000:
      return ".png";
    case TKind::Heic4000:
      return ".heic";
    case TKind::Avif4000:
      return ".avif";
    default:
      return ".jpg";
  }
}

std::string Write(TKind Kind, int Variant) {
  const bool Png = Kind == TKind::Png4000;
  const std::string File =
      (fs::temp_directory_path() /
       ("orvi-bench-" + std::string(KindName(Kind)) + "-" + std::to_string(Variant) + Ending(Kind)))
          .string();
  // The name holds kind and variant, so finding it is enough to skip the costly drawing and
  // encoding.
  if (fs::exists(File)) return File;
  if (IsHeif(Kind)) {
    // Written whole under another name first: an interrupted encode leaves no half picture.
    const std::string Bytes = test::HeifOf(Render(Kind, Variant), Kind == TKind::Avif4000);
    std::ofstream(File + ".part", std::ios::binary) << Bytes;
    fs::rename(File + ".part", File);
    return File;
  }
  QImageWriter Writer(QString::fromStdString(File), Png ? "png" : "jpeg");
  Writer.setQuality(Png ? 50 : 90);
  Writer.write(Render(Kind, Variant));
  return File;
}

}  // namespace

const char* KindName(TKind Kind) {
  switch (Kind) {
    case TKind::FineJpeg6000:
      return "jpeg6000x4000-fine";
    case TKind::SmoothJpeg6000:
      return "jpeg6000x4000-smooth";
    case TKind::Jpeg1920:
      return "jpeg1920x1080";
    case TKind::Jpeg1280:
      return "jpeg1280x800";
    case TKind::Png4000:
      return "png4000x3000";
    case TKind::Heic4000:
      return "heic4000x3000";
    case TKind::Avif4000:
      return "avif4000x3000";
  }
  return "?";
}

bool IsHeif(TKind Kind) { return Kind == TKind::Heic4000 || Kind == TKind::Avif4000; }

const std::string& BenchPicture(TKind Kind, int Variant) {
  static std::map<std::pair<TKind, int>, std::string> Made;
  // Map entries stay in place as others are added, so references handed out earlier remain valid.
  auto& File = Made[{Kind, Variant}];
  if (File.empty()) File = Write(Kind, Variant);
  return File;
}

const std::string& HugeFolderPicture() {
  static const std::string First = [] {
    const fs::path Folder = fs::temp_directory_path() / "orvi-bench-huge-folder";
    const fs::path FirstPicture = Folder / "00000.jpg";
    // The marker is written last: a folder left half built lacks it and is filled again, which is
    // why the copy below may overwrite.
    if (fs::exists(Folder / "done")) return FirstPicture.string();
    fs::create_directories(Folder);
    fs::copy_file(BenchPicture(TKind::Jpeg1920), FirstPicture,
                  fs::copy_options::overwrite_existing);
    for (int I = 1; I < 20000; ++I) std::ofstream(Folder / (std::to_string(I) + ".jpg"));
    for (int I = 0; I < 2000; ++I) {
      // Odd numbers point to a picture name and even ones to a text file, 1,000 of each.
      std::ofstream(Folder / ("s" + std::to_string(I) + ".lnk"), std::ios::binary)
          << test::MakeShortcut(I % 2 ? "C:\\x.jpg" : "C:\\x.txt");
    }
    std::ofstream(Folder / "done");
    return FirstPicture.string();
  }();
  return First;
}

}  // namespace orvi::bench
