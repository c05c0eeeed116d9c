#include "helper/ProgramDecoders.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>

#include "helper/AvifDecoder.h"
#include "helper/HeifDecoder.h"
#include "helper/JxlDecoder.h"
#include "helper/TiffDecoder.h"
#include "pictures/ColourProfile.h"
#include "platform/qt/QtReaderDecoder.h"
#include "platform/qt/SvgDecoder.h"

namespace orvi {
namespace {

// The formats the toolkit's readers decode, among those the viewer shows, and JPEGs and TIFFs
// the viewer's own decoders leave to them.
constexpr const char* QtReaderFormats[] = {"jpeg", "xpm", "bmp", "cur", "ico", "icns",
                                           "tiff", "gif", "pbm", "pgm", "ppm", "webp"};

TDecoderMaker QtReaderOf(const QByteArray& Format) {
  return [Format](IByteSource& Bytes, const TCancel*) -> std::unique_ptr<IPictureDecoder> {
    auto Reader = std::make_unique<TQtReaderDecoder>(Bytes, Format);
    // A reader that found the format by the content may have found one the viewer does not show.
    if (!TDecoderRegistry::Accepts(Reader->Format().toStdString())) {
      throw Exception("unknown content");
    }
    return Reader;
  };
}

// Endings whose decoders need neither the toolkit's fonts nor a reader plugin but Qt's JPEG
// reader, which is loaded without the toolkit: the program starts fastest for them.
constexpr const char* WithoutToolkit[] = {"jpg", "jpeg", "jpe",  "jfif", "png",  "tga",
                                          "tif", "tiff", "avif", "heic", "heif", "jxl"};

// The pictures libheif may decode, whose codec plugins it loads from files.
constexpr const char* HeifEndings[] = {"avif", "heic", "heif"};

template <size_t Count>
bool IsOneOf(const std::string& Ending, const char* const (&Endings)[Count]) {
  std::string Lower = Ending;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return std::find(std::begin(Endings), std::end(Endings), Lower) != std::end(Endings);
}

// Each reader plugin is loaded by asking it about an empty device.
void LoadReader(const QByteArray& Format) {
  QBuffer Nothing;
  Nothing.open(QIODevice::ReadOnly);
  QImageReader(&Nothing, Format).canRead();
}

// The fonts: each kind a drawing's text asks for most drawn once, Latin and CJK, so that their
// files are open and read. Text in a font only opened later cannot be drawn.
void LoadFonts() {
  QImage Text(16, 16, QImage::Format_ARGB32_Premultiplied);
  QPainter Painter(&Text);
  for (const char* Family : {"sans-serif", "serif", "monospace"}) {
    for (const bool Bold : {false, true}) {
      for (const bool Italic : {false, true}) {
        QFont Font(QString::fromLatin1(Family));
        Font.setBold(Bold);
        Font.setItalic(Italic);
        Painter.setFont(Font);
        Painter.drawText(0, 12, QStringLiteral("Ag\u4E2D"));
      }
    }
  }
}

template <typename TDecoder>
TDecoderMaker MakerOf() {
  return [](IByteSource& Bytes, const TCancel*) { return std::make_unique<TDecoder>(Bytes); };
}

}  // namespace

TDecoderRegistry ProgramDecoders(TSize DrawAt) {
  TDecoderRegistry Registry;
  Registry.Add("tiff", MakerOf<TTiffDecoder>());
  Registry.Add("avif", MakerOf<TAvifDecoder>());
  // Pictures of libheif's that libavif refuses (a grid of tiles, say).
  Registry.Add("avif", MakerOf<THeifDecoder>());
  Registry.Add("heif", MakerOf<THeifDecoder>());
  Registry.Add("jxl", MakerOf<TJxlDecoder>());
  for (const char* Format : QtReaderFormats) Registry.Add(Format, QtReaderOf(Format));
  Registry.Add("", QtReaderOf({}));
  Registry.Add("svg", [DrawAt](IByteSource& Bytes, const TCancel*) {
    return std::make_unique<TSvgDecoder>(Bytes, DrawAt);
  });
  return Registry;
}

bool NeedsToolkit(const std::string& Ending) { return !IsOneOf(Ending, WithoutToolkit); }

void LoadDecodersAhead(const std::string& Ending) {
  if (NeedsToolkit(Ending)) {
    for (const QByteArray& Format : QImageReader::supportedImageFormats()) LoadReader(Format);
    LoadFonts();
  } else {
    LoadReader("jpeg");
  }
  KeepStandardCmykProfile();
  if (NeedsToolkit(Ending) || IsOneOf(Ending, HeifEndings)) THeifDecoder::LoadPlugins();
}

}  // namespace orvi
