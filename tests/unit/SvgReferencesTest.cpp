/*
 * Checks that an SVG drawing is decoded without reading anything outside itself, while what it
 * holds is still painted. Helpers build small drawings, PNG pictures and gzip data in memory; the
 * fixture lays out red bait files and a named pipe in a temporary folder, puts their paths into a
 * drawing and runs it through the decoder. The tests then look at pixels: red means something
 * outside was loaded, blue and green that the drawing's own shapes survived. Others compare the
 * rewritten text, the messages of refused drawings, and the size a drawing is rendered at.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QXmlStreamReader>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/FileSource.h"
#include "platform/qt/SvgDecoder.h"
#include "platform/qt/SvgReferences.h"
#include "support/PixelImages.h"
#include "support/TempDir.h"

namespace orvi {
namespace {

// QRgb is laid out as 0xAARRGGBB, so both colours are opaque. Green equals the CSS colour lime,
// which the cases paint with, so pixels can be compared exactly.
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Green = 0xFF00FF00;

// Every drawing is 40 by 20: a blue square on the left, and on the right whatever the case puts
// there. Red is what anything from outside paints.
std::string Drawing(const std::string& Before, const std::string& Right) {
  // Before lands ahead of the root element, where a DOCTYPE or a processing instruction has to
  // stand. Right comes after the blue square and so is painted later, over it wherever the two
  // overlap.
  return Before +
         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='40' height='20'><rect width='20' height='20' fill='blue'/>" +
         Right + "</svg>";
}

std::string PngOf(QRgb Colour) {
  QImage Image(20, 20, QImage::Format_RGB32);
  Image.fill(Colour);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  // A buffer has no file name whose extension could tell the format, so the format is named here.
  Image.save(&Buffer, "PNG");
  return Bytes.toStdString();
}

std::string Gzipped(const std::string& Text) {
  z_stream Stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  deflateInit2(&Stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for the settings just made, so it must follow
  // deflateInit2. With that much room a single deflate call with Z_FINISH can complete, and the
  // string is afterwards cut to the bytes written.
  std::string Out(deflateBound(&Stream, Text.size()), '\0');
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  Stream.avail_in = static_cast<uInt>(Text.size());
  Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
  Stream.avail_out = static_cast<uInt>(Out.size());
  deflate(&Stream, Z_FINISH);
  Out.resize(Stream.total_out);
  deflateEnd(&Stream);
  return Out;
}

// Replaces each occurrence from left to right and goes on searching behind the inserted text, so a
// With that contains What is not replaced again. What must not be empty: an empty string is found
// at every position and the loop would not end.
std::string Replaced(std::string Text, const std::string& What, const std::string& With) {
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At)) {
    Text.replace(At, What.size(), With);
    At += With.size();
  }
  return Text;
}

std::string Repeated(const std::string& Text, size_t Times) {
  std::string All;
  All.reserve(Text.size() * Times);
  for (size_t I = 0; I < Times; ++I) All += Text;
  return All;
}

size_t RedPixels(const QImage& Image) {
  size_t Count = 0;
  for (int Y = 0; Y < Image.height(); ++Y) {
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      // Thresholds instead of exact red, so that pixels blended at an edge or by scaling still
      // count. Blue, lime and fully transparent pixels stay below the red limit.
      if (qRed(P) > 128 && qGreen(P) < 100 && qBlue(P) < 100) ++Count;
    }
  }
  return Count;
}

// What a drawing could reach for outside itself, in a folder of its own: a red picture, style
// sheets and another drawing that paint red, and a named pipe nobody writes to, which a reader
// would wait on forever.
class SvgReferences : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(Dir / "red.png", RedPng);
    // The first rule paints the probe rectangle; the second selects every rect, the blue square on
    // the left included.
    test::WriteFile(Dir / "red.css", ".probe { fill: red } rect { fill: red }");
    // Holds one target for each kind of link: #pattern for fills and pattern links, #red for use
    // elements.
    test::WriteFile(Dir / "red.svg",
                    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><defs>"
                    "<pattern id='pattern' width='20' height='20' patternUnits='userSpaceOnUse'>"
                    "<rect width='20' height='20' fill='red'/></pattern></defs>"
                    "<rect id='red' width='20' height='20' fill='red'/></svg>");
    // Decoded opens this pipe on every call, so a test cannot go on without it; a fatal failure in
    // SetUp keeps the test body from running.
    ASSERT_EQ(mkfifo((Dir / "pipe").c_str(), 0600), 0);
  }

  // Template with $DIR the folder's path, $FROM_HERE the same folder from the working folder.
  std::string Placed(const std::string& Template) const {
    // A relative path given to a file function is resolved against the process's working folder,
    // not the drawing's, so the bait has to be reachable from there for the relative cases to mean
    // anything.
    const std::string FromHere =
        std::filesystem::relative(Dir.Path(), std::filesystem::current_path()).string();
    return Replaced(Replaced(Template, "$DIR", Dir.Path()), "$FROM_HERE", FromHere);
  }

  // The drawing decoded as the decoder program does, on a thread of its own: a drawing that opens
  // the pipe waits there for a writer. One stands by, and once a reader comes it writes the red
  // picture, so that such a fault shows as red rather than as a test that never ends. With the
  // decode done, the test lets the writer go by opening the pipe itself.
  QImage Decoded(const std::string& Text, TSize RenderAt = {}, TPictureHeader* Header = nullptr) {
    test::WriteFile(Dir / "drawing.svg", Text);
    std::thread Writer([this] {
      const int Pipe = open((Dir / "pipe").c_str(), O_WRONLY | O_CLOEXEC);
      if (Pipe < 0) return;
      [[maybe_unused]] const ssize_t Written = write(Pipe, RedPng.data(), RedPng.size());
      close(Pipe);
    });
    QImage Image;
    std::string Error;
    // An exception that leaves a thread's function ends the whole process, so the failure's text
    // is carried out in Error and thrown again on the test's thread. Image and Error need no lock,
    // since they are read only after the join.
    std::thread Decode([&] {
      try {
        TFileSource Source(Dir / "drawing.svg", nullptr);
        TSvgDecoder Decoder(Source, RenderAt);
        // Copied before any pixels are allocated, so the caller has the header even when a later
        // step throws.
        if (Header) *Header = Decoder.Header();
        TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
        const TCancel Cancel;
        // Stored.Height is the full height of the result, so this one call asks for all rows.
        Decoder.DecodeRows(Pixels, Decoder.Header().Stored.Height, Cancel);
        Image = test::AsImage(Pixels);
      } catch (const std::exception& Failure) {
        Error = Failure.what();
      }
    });
    Decode.join();
    // A non-blocking open for reading succeeds at once even with no writer, and it wakes a Writer
    // still waiting in its own open. It must stay open until Writer is joined: writing to a pipe
    // without a reader raises SIGPIPE, which by default ends the process.
    const int Release = open((Dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Writer.join();
    close(Release);
    // Whatever type the decoder threw, callers see an Exception with the same text, which is what
    // the refusal test catches.
    if (!Error.empty()) throw Exception(Error);
    return Image;
  }

  test::TempDir Dir;
  const std::string RedPng = PngOf(qRgb(255, 0, 0));
};

// One way for a drawing to link outside itself. Both strings may hold the $DIR and $FROM_HERE
// placeholders, which the test fills in before decoding.
struct TOutsideCase {
  const char* Name;
  // Before the <svg> element, and the drawing's right half.
  std::string Before;
  std::string Right;
};

TEST_F(SvgReferences, NothingOutsideTheDrawingIsReadAndTheRestIsDrawn) {
  // Left open on purpose: each case adds its own link attribute and closes the element.
  const std::string Image = "<image x='20' width='20' height='20' ";
  // Has no fill of its own and would be drawn black, so it turns red only if an outside style
  // sheet or pattern reaches it.
  const std::string Probe = "<rect class='probe' x='20' width='20' height='20'/>";
  const std::vector<TOutsideCase> Cases = {
      {"image, absolute path", "", Image + "xlink:href='$DIR/red.png'/>"},
      {"image, plain href", "", Image + "href='$DIR/red.png'/>"},
      {"image, relative path", "", Image + "xlink:href='$FROM_HERE/red.png'/>"},
      {"image, path padded with spaces", "", Image + "xlink:href='  $DIR/red.png '/>"},
      {"image, file: URL", "", Image + "xlink:href='file://$DIR/red.png'/>"},
      {"image, http: URL", "", Image + "xlink:href='http://127.0.0.1:9/red.png'/>"},
      {"image, named pipe", "", Image + "xlink:href='$DIR/pipe'/>"},
      {"image, named pipe by plain href", "", Image + "href='$DIR/pipe'/>"},
      {"image, with what it holds", "",
       Image + "xlink:href='$DIR/red.png'><title>red</title><image xlink:href='$DIR/pipe'/>" +
           "</image>"},
      {"image, nested in groups", "", "<g><g>" + Image + "xlink:href='$DIR/red.png'/></g></g>"},
      {"image, path spelt by an entity", "<!DOCTYPE svg [<!ENTITY picture '$DIR/red.png'>]>",
       Image + "xlink:href='&picture;'/>"},
      {"image, link under another prefix", "",
       Image + "xmlns:l='http://www.w3.org/1999/xlink' l:href='$DIR/red.png'/>"},
      {"image, data: link beside a path", "",
       Image + "href='data:image/png;base64,' xlink:href='$DIR/red.png'/>"},
      {"use, another drawing", "", "<use x='20' xlink:href='$DIR/red.svg#red'/>"},
      {"use, plain href", "", "<use x='20' href='$DIR/red.svg#red'/>"},
      {"use, relative path", "", "<use x='20' xlink:href='$FROM_HERE/red.svg#red'/>"},
      {"fill, another drawing's pattern", "",
       "<rect x='20' width='20' height='20' fill='url($DIR/red.svg#pattern)'/>"},
      {"fill, quoted URL", "",
       "<rect x='20' width='20' height='20' fill=\"url('file://$DIR/red.svg#pattern')\"/>"},
      {"pattern, linking to another drawing's", "",
       "<defs><pattern id='p' xlink:href='$DIR/red.svg#pattern'/></defs>"
       "<rect x='20' width='20' height='20' fill='url(#p)'/>"},
      {"style attribute, another drawing's pattern", "",
       "<rect x='20' width='20' height='20' style='fill:url($DIR/red.svg#pattern)'/>"},
      {"style sheet, @import of a path", "", "<style>@import url($DIR/red.css);</style>" + Probe},
      {"style sheet, @import of a string", "", "<style>@import '$DIR/red.css';</style>" + Probe},
      {"style sheet, @import in CDATA", "",
       "<style><![CDATA[@import \"$DIR/red.css\";]]></style>" + Probe},
      {"style sheet, url() in a rule", "",
       "<style>.probe { fill: url($DIR/red.svg#pattern) }</style>" + Probe},
      {"xml-stylesheet, absolute path",
       "<?xml-stylesheet type=\"text/css\" href=\"$DIR/red.css\"?>", Probe},
      {"xml-stylesheet, relative path",
       "<?xml-stylesheet type=\"text/css\" href=\"$FROM_HERE/red.css\"?>", Probe},
      {"xml-stylesheet, named pipe", "<?xml-stylesheet type=\"text/css\" href=\"$DIR/pipe\"?>",
       Probe},
  };
  for (const TOutsideCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QImage Image;
    // A link outside must be dropped without refusing the drawing, so a throw is as much a failure
    // here as a red pixel.
    ASSERT_NO_THROW(Image = Decoded(Placed(Drawing(Case.Before, Case.Right))));
    ASSERT_EQ(Image.size(), QSize(40, 20));
    // Counted over the whole image, because an outside style sheet could also recolour the square
    // on the left.
    EXPECT_EQ(RedPixels(Image), 0u);
    // The centre of the blue square. Without this check a blank image would pass, as it has no red
    // either.
    EXPECT_EQ(Image.pixel(10, 10), Blue);
  }
}

// The counterpart of the outside cases: links and styles that stay within the drawing, whose right
// half must come out green. These strings hold no placeholders and are decoded as they stand.
struct TKeptCase {
  const char* Name;
  std::string Before;
  std::string Right;
};

TEST_F(SvgReferences, WhatTheDrawingHoldsItselfIsStillDrawn) {
  const std::string GreenPng = PngOf(qRgb(0, 255, 0));
  // The picture travels inside the link itself as base64, so painting it needs no file.
  const std::string GreenData =
      "data:image/png;base64," + QByteArray::fromStdString(GreenPng).toBase64().toStdString();
  // Both stops are lime, which makes the gradient one flat colour that can be compared exactly at
  // a single pixel.
  const std::string Gradient =
      "<defs><linearGradient id='g'><stop offset='0' stop-color='lime'/>"
      "<stop offset='1' stop-color='lime'/></linearGradient></defs>";
  const std::string Probe = "<rect class='probe' x='20' width='20' height='20'/>";
  const std::vector<TKeptCase> Cases = {
      {"data: image", "", "<image x='20' width='20' height='20' xlink:href='" + GreenData + "'/>"},
      {"data: image, padded with spaces", "",
       "<image x='20' width='20' height='20' xlink:href=' " + GreenData + " '/>"},
      {"use of a shape", "",
       "<defs><rect id='s' width='20' height='20' fill='lime'/></defs>"
       "<use x='20' xlink:href='#s'/>"},
      {"gradient fill", "", Gradient + "<rect x='20' width='20' height='20' fill='url(#g)'/>"},
      {"gradient taking another's stops", "",
       Gradient + "<defs><linearGradient id='h' xlink:href='#g'/></defs>"
                  "<rect x='20' width='20' height='20' fill='url(#h)'/>"},
      {"gradient in a style attribute", "",
       Gradient + "<rect x='20' width='20' height='20' style='fill:url(#g)'/>"},
      {"style attribute losing only its link out", "",
       "<rect x='20' width='20' height='20' style='stroke:url(/x.svg#p);fill:lime'/>"},
      {"style sheet", "", "<style>.probe { fill: lime }</style>" + Probe},
      {"style sheet in CDATA", "", "<style><![CDATA[.probe { fill: #0f0 }]]></style>" + Probe},
      {"style sheet with a gradient", "", Gradient + "<style>.probe{fill:url(#g)}</style>" + Probe},
      {"colour spelt by an entity", "<!DOCTYPE svg [<!ENTITY colour 'lime'>]>",
       "<rect x='20' width='20' height='20' fill='&colour;'/>"},
      {"comments and instructions around it", "<?xml version='1.0'?><!-- before --><?other x?>",
       "<!-- a comment --><rect x='20' width='20' height='20' fill='lime'/><?x y?>"},
      {"shapes under a prefix", "",
       "<s:rect xmlns:s='http://www.w3.org/2000/svg' x='20' width='20' height='20' "
       "fill='lime'/>"},
  };
  for (const TKeptCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QImage Image;
    ASSERT_NO_THROW(Image = Decoded(Drawing(Case.Before, Case.Right)));
    ASSERT_EQ(Image.size(), QSize(40, 20));
    EXPECT_EQ(Image.pixel(10, 10), Blue);
    // The centre of the right half, which spans 20 to 40 across and 0 to 20 down. Exact green
    // shows that the case's own paint was applied, not just that something was drawn.
    EXPECT_EQ(Image.pixel(30, 10), Green);
  }
}

// The elements, attributes and text of a document as the reader sees them, one line each, leaving
// out what the rewriting drops on purpose.
std::string Content(const QByteArray& Document) {
  QXmlStreamReader Reader(Document);
  // With namespace processing off, names keep the prefix they were written with and xmlns
  // declarations are listed like other attributes, so a changed prefix or a lost declaration shows
  // up in the dump.
  Reader.setNamespaceProcessing(false);
  std::string Dump;
  while (!Reader.atEnd()) {
    switch (Reader.readNext()) {
      case QXmlStreamReader::StartElement:
        Dump += "<" + Reader.qualifiedName().toString().toStdString();
        for (const QXmlStreamAttribute& Attribute : Reader.attributes()) {
          Dump += " " + Attribute.qualifiedName().toString().toStdString() + "=[" +
                  Attribute.value().toString().toStdString() + "]";
        }
        Dump += ">\n";
        break;
      case QXmlStreamReader::EndElement:
        Dump += "</" + Reader.qualifiedName().toString().toStdString() + ">\n";
        break;
      // CDATA sections arrive here too, so text written as CDATA and the same text written with
      // escapes give the same line.
      case QXmlStreamReader::Characters:
        Dump += "text [" + Reader.text().toString().toStdString() + "]\n";
        break;
      // Comments, processing instructions and the DOCTYPE add nothing, so their removal is not
      // counted as a difference.
      default:
        break;
    }
  }
  // The loop also ends on a parse error. Noting the error keeps a document that broke off from
  // matching one that was read to its end.
  if (Reader.hasError()) Dump += "error " + Reader.errorString().toStdString();
  return Dump;
}

// Compares what a parser sees before and after the rewriting, not the bytes, so quoting and
// escaping may change. The samples cover nested shapes, escaped attribute values, foreign
// prefixes, preserved spaces, multi-byte characters, CDATA and a link to the drawing's own #here.
TEST(SvgReferencesText, DocumentsWithoutLinksOutKeepEveryElementAttributeAndText) {
  const std::vector<std::string> Documents = {
      Drawing("", "<g id='a' transform='translate(1 2)'><circle cx='5' cy='5' r='3'/></g>"),
      "<?xml version='1.0' encoding='UTF-8'?>\n<svg xmlns='http://www.w3.org/2000/svg' "
      "xmlns:x='urn:x' x:extra='&lt;&amp;&quot;&gt;' width='4' height='4'>\n  "
      "<text xml:space='preserve'>  a &amp; b &lt; c \xC3\xA9\xE2\x82\xAC  </text>\n"
      "<x:thing x:y='1'>kept</x:thing><desc><![CDATA[<not> & markup]]></desc></svg>\n",
      "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><style>rect{fill:#123}"
      "</style><a xlink:href='#here' xmlns:xlink='http://www.w3.org/1999/xlink'/></svg>",
  };
  for (const std::string& Document : Documents) {
    SCOPED_TRACE(Document);
    const QByteArray Original = QByteArray::fromStdString(Document);
    EXPECT_EQ(Content(WithoutExternalReferences(Original).Text), Content(Original));
  }
}

TEST_F(SvgReferences, AHugeCommentCostsNothing) {
  // The comment alone is 30 << 20 = 31457280 bytes, while the header may report less than 1 << 20
  // = 1048576 bytes of work. The limit can hold only if the comment's length does not enter that
  // figure.
  const std::string Text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><!--" +
                           std::string(30 << 20, 'x') +
                           "--><rect width='10' height='10' fill='blue'/></svg>";
  TPictureHeader Header;
  const QImage Image = Decoded(Text, {}, &Header);
  EXPECT_EQ(Image.pixel(5, 5), Blue);
  EXPECT_LT(Header.WorkBytes, int64_t{1} << 20);
}

// The outside image would cover 20 to 40 across, and the lime rectangle is painted over its right
// half. Had the link survived inflating, red would show between 20 and 30, while the pixel at 35
// proves that the elements after the dropped link are still drawn.
TEST_F(SvgReferences, GzipCompressedDrawingsAreInflatedAndRewrittenToo) {
  const QImage Image = Decoded(
      Gzipped(Placed(Drawing("",
                             "<image x='20' width='20' height='20' xlink:href='$DIR/red.png'/>"
                             "<rect x='30' width='10' height='20' fill='lime'/>"))));
  ASSERT_EQ(Image.size(), QSize(40, 20));
  EXPECT_EQ(Image.pixel(10, 10), Blue);
  EXPECT_EQ(Image.pixel(35, 10), Green);
  EXPECT_EQ(RedPixels(Image), 0u);
}

TEST_F(SvgReferences, DrawingsThatAreNotWellFormedOrTooLargeAreRefused) {
  const std::string Whole = Drawing("", "");
  // 10000 references of 5 bytes are only 50000 bytes of text, but with an entity of 4000
  // characters they expand to 40000000. The case therefore tests a limit on the expanded text, not
  // on the file's size.
  const std::string Refs = [] {
    std::string Text;
    for (int I = 0; I < 10000; ++I) Text += "&big;";
    return Text;
  }();
  // Each case pairs the raw bytes of a drawing with the exact message expected. Three kinds of
  // refusal are told apart: not readable as SVG, too large once expanded or inflated, and too many
  // elements.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } Cases[] = {
      {"cut off", Whole.substr(0, Whole.size() - 3), "cannot read the SVG drawing"},
      {"tags crossed", Drawing("", "<g><title></g></title>"), "cannot read the SVG drawing"},
      {"two roots", Whole + Whole, "cannot read the SVG drawing"},
      {"entity never declared", Drawing("", "<text>&secret;</text>"),
       "cannot read the SVG drawing"},
      {"entity declared only outside",
       Drawing("<!DOCTYPE svg SYSTEM 'svg.dtd'>", "<text>&x;</text>"),
       "cannot read the SVG drawing"},
      {"text", "Dear diary, <svg> is my favourite tag.", "cannot read the SVG drawing"},
      {"cut-off gzip", Gzipped(Whole).substr(0, 20), "cannot read the SVG drawing"},
      {"entity named over and over",
       Drawing("<!DOCTYPE svg [<!ENTITY big '" + std::string(4000, 'a') + "'>]>",
               "<text>" + Refs + "</text>"),
       "the SVG drawing is too large"},
      {"gzip of spaces", Gzipped(Drawing("", std::string(40 << 20, ' '))),
       "the SVG drawing is too large"},
      // With the drawing's own two, one past what the parser is let hold.
      {"elements past the cap", Drawing("", Repeated("<g/>", MaxSvgElements - 1)),
       "the SVG drawing has too many elements"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    try {
      Decoded(Case.Bytes);
      // Reached only when no exception came; the failure is recorded and the remaining cases still
      // run.
      ADD_FAILURE() << "decoded";
    } catch (const Exception& Failure) {
      EXPECT_STREQ(Failure.what(), Case.Message);
    }
  }
}

// At 120 by 60 the 40 by 20 drawing is scaled by 3, so the blue square covers 0 to 60 both ways
// and the lime rectangle 60 to 120 across and 30 to 60 down. The points checked lie near the
// corners of these areas, which shows that the drawing fills the size asked for.
TEST_F(SvgReferences, ASizeAskedForIsTheWholeDrawingFillingIt) {
  const std::string Text =
      Placed(Drawing("",
                     "<image x='20' width='20' height='20' xlink:href='$DIR/red.png'/>"
                     "<rect x='20' y='10' width='20' height='10' fill='lime'/>"));
  TPictureHeader Header;
  const QImage Image = Decoded(Text, {120, 60}, &Header);
  EXPECT_EQ(Header.Stored, (TSize{120, 60}));
  ASSERT_EQ(Image.size(), QSize(120, 60));
  EXPECT_EQ(Image.pixel(5, 5), Blue);
  EXPECT_EQ(Image.pixel(55, 55), Blue);
  EXPECT_EQ(Image.pixel(65, 35), Green);
  EXPECT_EQ(Image.pixel(115, 55), Green);
  // Only the outside image would have painted here, above the lime rectangle. Its place stays
  // fully transparent, with no background or placeholder filled in.
  EXPECT_EQ(qAlpha(Image.pixel(90, 10)), 0);
  EXPECT_EQ(RedPixels(Image), 0u);

  // Asked for nothing, or for no height: the drawing's own size.
  for (const TSize Asked : {TSize{}, TSize{120, 0}}) {
    EXPECT_NO_THROW(Decoded(Text, Asked, &Header));
    EXPECT_EQ(Header.Stored, (TSize{40, 20}));
  }
}

// The decoder also hands out a drawing that can be rendered at other sizes without going through
// DecodeRows. It has to come from the rewritten text as well, or the outside link would be
// followed on this second path.
TEST_F(SvgReferences, TheDrawingKeptForFittedViewsIsTheRewrittenOne) {
  test::WriteFile(Dir / "drawing.svg", Placed(Drawing("",
                                                      "<image x='20' width='20' height='20' "
                                                      "xlink:href='$DIR/red.png'/>")));
  TFileSource Source(Dir / "drawing.svg", nullptr);
  const TSvgDecoder Decoder(Source);
  ASSERT_NE(Decoder.Drawing(), nullptr);
  const TCancel Never;
  const QImage Image = test::AsImage(Decoder.Drawing()->Render({80, 40}, HeapPixels, Never));
  ASSERT_EQ(Image.size(), QSize(80, 40));
  // At 80 by 40 the scale is 2, so the blue square spans 0 to 40 and this is its centre.
  EXPECT_EQ(Image.pixel(20, 20), Blue);
  EXPECT_EQ(RedPixels(Image), 0u);
}

}  // namespace
}  // namespace orvi
