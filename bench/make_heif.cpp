// Writes a picture as HEIC or AVIF with libheif: make_heif IN OUT.heic|OUT.avif. ImageMagick's
// HEIC writer here gets the colours wrong, so the side-by-side markers are written with ours.
#include <QImage>
#include <cstdio>
#include <fstream>
#include <string>

#include "unit/FormatFiles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_heif IN OUT.heic|OUT.avif\n");
    return 2;
  }
  const QImage Image(QString::fromLocal8Bit(argv[1]));
  if (Image.isNull()) return 1;
  const std::string Out = argv[2];
  const bool Av1 = Out.size() >= 5 && Out.compare(Out.size() - 5, 5, ".avif") == 0;
  const std::string Bytes = orvi::test::HeifOf(Image, Av1);
  std::ofstream(Out, std::ios::binary)
      .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return 0;
}
