// What the desktop learns about Orvi from the installed files must match the program: the MIME
// types the launcher entry claims come from packaging/picture-types.txt, which has to cover every
// ending the decoder table accepts; the icon files are drawn by the window icon's function.

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/DecoderRegistry.h"
#include "platform/qt/AppIcon.h"

namespace orvi {
namespace {

std::string ReadWhole(const std::string& Name) {
  std::ifstream File(Name);
  EXPECT_TRUE(File) << Name;
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

// Ending -> its MIME types, as the build reads packaging/picture-types.txt; a repeated ending is
// reported as a failure.
std::map<std::string, std::vector<std::string>> ListedTypes() {
  std::map<std::string, std::vector<std::string>> Types;
  std::istringstream Lines(ReadWhole(ORVI_PICTURE_TYPES));
  std::string Line;
  while (std::getline(Lines, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Fields(Line);
    std::string Ending, Type;
    Fields >> Ending;
    EXPECT_FALSE(Types.count(Ending)) << "listed twice: " << Ending;
    auto& Listed = Types[Ending];
    while (Fields >> Type) Listed.push_back(Type);
  }
  return Types;
}

// The decoder table as written in DecoderRegistry.cpp: the registry answers for an ending but
// cannot list its endings, and a new one must not slip past the desktop file.
struct TTable {
  size_t DeclaredSize = 0;
  std::vector<std::pair<std::string, std::string>> Rows;  // ending, format
};

TTable DecoderTable() {
  const std::string Source = ReadWhole(ORVI_DECODER_REGISTRY_SOURCE);
  TTable Table;
  std::smatch Head;
  const std::regex Declaration(R"re(std::array<[^;]*,\s*(\d+)>\s*Decoders\s*=\s*\{\{)re");
  if (!std::regex_search(Source, Head, Declaration)) {
    ADD_FAILURE() << "no Decoders table in " << ORVI_DECODER_REGISTRY_SOURCE;
    return Table;
  }
  Table.DeclaredSize = std::stoul(Head[1]);
  const size_t Start = Head.position(0) + Head.length(0);
  const std::string Body = Source.substr(Start, Source.find("}};", Start) - Start);
  const std::regex Row(R"re(\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\})re");
  for (auto It = std::sregex_iterator(Body.begin(), Body.end(), Row); It != std::sregex_iterator();
       ++It) {
    Table.Rows.emplace_back((*It)[1], (*It)[2]);
  }
  return Table;
}

TEST(PictureTypes, EveryEndingTheDecodersAcceptHasAMimeType) {
  const TTable Table = DecoderTable();
  // Every row read, none missed by the reading: the count the array is declared with.
  ASSERT_EQ(Table.Rows.size(), Table.DeclaredSize);
  const auto Listed = ListedTypes();
  for (const auto& [Ending, Format] : Table.Rows) {
    // The rows read are the ones the registry answers with.
    EXPECT_EQ(TDecoderRegistry::FormatForEnding(Ending), Format) << Ending;
    const auto Found = Listed.find(Ending);
    ASSERT_NE(Found, Listed.end()) << "." << Ending << " has no line in picture-types.txt";
    EXPECT_FALSE(Found->second.empty()) << Ending;
  }
}

TEST(PictureTypes, ListedTypesAreTheOnesDesktopsUse) {
  const auto Listed = ListedTypes();
  for (const auto& [Ending, Types] : Listed) {
    EXPECT_TRUE(std::regex_match(Ending, std::regex("[a-z0-9]+"))) << Ending;
    for (const std::string& Type : Types) {
      EXPECT_TRUE(std::regex_match(Type, std::regex(R"(image/[a-z0-9.+-]+)"))) << Type;
    }
  }
  // The first type of each ending is the one shared-mime-info files it under.
  const std::map<std::string, std::string> Known = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"jfif", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"xpm", "image/x-xpixmap"},
      {"pbm", "image/x-portable-bitmap"},
      {"pgm", "image/x-portable-graymap"},
      {"ppm", "image/x-portable-pixmap"},
      {"webp", "image/webp"},
      {"tga", "image/x-tga"},
      {"avif", "image/avif"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"jxl", "image/jxl"},
      {"svg", "image/svg+xml"},
  };
  for (const auto& [Ending, Type] : Known) {
    const auto Found = Listed.find(Ending);
    ASSERT_NE(Found, Listed.end()) << Ending;
    ASSERT_FALSE(Found->second.empty()) << Ending;
    EXPECT_EQ(Found->second.front(), Type) << Ending;
  }
}

TEST(AppIcon, TheWindowIconAndTheInstalledSizesShowOneDrawing) {
  const QImage Window = AppIcon().pixmap(AppIconSide, AppIconSide).toImage();
  ASSERT_EQ(Window.size(), QSize(AppIconSide, AppIconSide));
  for (const int Side : {AppIconSide, 256}) {
    QImage Image(Side, Side, QImage::Format_ARGB32);
    Image.fill(Qt::transparent);
    PaintAppIcon(Image, Side);
    // Points on the 48-pixel grid: outside the frame, sky, sun, hill, the frame's line.
    struct Point {
      double X, Y;
      QRgb Colour;
    };
    for (const Point& P : {Point{1, 1, qRgba(0, 0, 0, 0)}, Point{10, 14, qRgb(120, 190, 240)},
                           Point{33, 17, qRgb(255, 210, 60)}, Point{17, 34, qRgb(60, 140, 70)},
                           Point{24, 7, qRgb(40, 40, 48)}}) {
      const int X = int(P.X * Side / AppIconSide), Y = int(P.Y * Side / AppIconSide);
      EXPECT_EQ(Image.pixel(X, Y), P.Colour) << Side << " at " << P.X << "," << P.Y;
      if (Side == AppIconSide) {
        EXPECT_EQ(Window.pixel(X, Y), P.Colour) << P.X << "," << P.Y;
      }
    }
  }
}

}  // namespace
}  // namespace orvi
