// Writes Orvi's icon files for the desktop's icon theme from the drawing the window's icon is made
// of: PNGs at the sides asked for, and a scalable SVG.
//
//   orvi_make_icons OUTPUT_FOLDER SIDE...
//
// writes OUTPUT_FOLDER/orvi-SIDE.png for each SIDE and OUTPUT_FOLDER/orvi.svg.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSvgGenerator>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/AppIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: orvi_make_icons OUTPUT_FOLDER SIDE...\n", stderr);
    return EXIT_FAILURE;
  }
  // The painter's state holds a font, which needs the toolkit up; the build has no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  const QDir Output(QString::fromLocal8Bit(argv[1]));
  if (!Output.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return EXIT_FAILURE;
  }

  for (int Index = 2; Index < argc; ++Index) {
    bool Number = false;
    const int Side = QByteArray(argv[Index]).toInt(&Number);
    if (!Number || Side <= 0 || Side > 4096) {
      std::fprintf(stderr, "not a side in pixels: %s\n", argv[Index]);
      return EXIT_FAILURE;
    }
    QImage Image(Side, Side, QImage::Format_ARGB32);
    Image.fill(Qt::transparent);
    orvi::PaintAppIcon(Image, Side);
    const QString Name = Output.filePath(QStringLiteral("orvi-%1.png").arg(Side));
    if (!Image.save(Name, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(Name));
      return EXIT_FAILURE;
    }
  }

  const QString SvgName = Output.filePath(QStringLiteral("orvi.svg"));
  QSvgGenerator Svg;
  Svg.setFileName(SvgName);
  Svg.setSize(QSize(orvi::AppIconSide, orvi::AppIconSide));
  Svg.setViewBox(QRect(0, 0, orvi::AppIconSide, orvi::AppIconSide));
  Svg.setTitle(QStringLiteral("Orvi"));
  orvi::PaintAppIcon(Svg, orvi::AppIconSide);
  // QSvgGenerator reports no write error; an empty file is the sign of one.
  if (QFileInfo(SvgName).size() == 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(SvgName));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
