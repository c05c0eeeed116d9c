#include "platform/qt/SvgReferences.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

#include "base/Types.h"

namespace orvi {
namespace {

// Qt SVG reads the drawing without namespaces, by the names as written ("xlink:href" is all it
// knows). Names are compared here by their part after the prefix, and without regard to case,
// so that no spelling slips past that Qt SVG, or a later version of it, might follow.
bool NamedAs(QStringView Name, QStringView As) {
  return Name.compare(As, Qt::CaseInsensitive) == 0;
}

bool IsNamespaceDeclaration(const QXmlStreamAttribute& Attribute) {
  return Attribute.qualifiedName() == u"xmlns" || Attribute.prefix() == u"xmlns";
}

bool IsLink(const QXmlStreamAttribute& Attribute) {
  return !IsNamespaceDeclaration(Attribute) && NamedAs(Attribute.name(), u"href");
}

// "#id": a part of this document.
bool IsInside(QStringView Link) { return Link.trimmed().startsWith(u'#'); }

// Qt SVG decodes an <image> link that starts with "data" itself and opens anything else as a
// file name; only that exact start keeps it off the files.
bool IsDataUrl(QStringView Link) { return Link.trimmed().startsWith(u"data:"); }

// Whether some url(...) in Text points anywhere but inside the document (or, with DataToo, at a
// data: URL).
bool LinksOut(QStringView Text, bool DataToo) {
  qsizetype From = 0;
  for (;;) {
    const qsizetype At = Text.indexOf(u"url(", From, Qt::CaseInsensitive);
    if (At < 0) return false;
    qsizetype Start = At + 4;
    while (Start < Text.size() && Text[Start].isSpace()) ++Start;
    if (Start < Text.size() && (Text[Start] == u'"' || Text[Start] == u'\'')) ++Start;
    const QStringView Target = Text.mid(Start);
    if (!IsInside(Target) && !(DataToo && IsDataUrl(Target))) return true;
    From = Start;
  }
}

// A style sheet that imports another, or links out from a rule. CSS may spell a name with
// escapes ("\75 rl("), which the plain search above would miss: a sheet with any is dropped too.
bool SheetLinksOut(QStringView Sheet) {
  return Sheet.contains(u"@import", Qt::CaseInsensitive) || Sheet.contains(u'\\') ||
         LinksOut(Sheet, true);
}

// A style attribute without the declarations that link out; the same text when none does. Split
// at the semicolons outside quotes and brackets, every part looked at, so that an unclosed quote
// hides nothing.
QString LocalDeclarations(const QString& Style) {
  QStringList Kept;
  bool Dropped = false;
  qsizetype Start = 0;
  const auto Close = [&](qsizetype End) {
    const QStringView Declaration = QStringView(Style).mid(Start, End - Start);
    if (LinksOut(Declaration, false) || Declaration.contains(u'\\')) {
      Dropped = true;
    } else {
      Kept.append(Declaration.toString());
    }
    Start = End + 1;
  };
  QChar Quote;
  int Depth = 0;
  for (qsizetype At = 0; At < Style.size(); ++At) {
    const QChar C = Style[At];
    if (!Quote.isNull()) {
      if (C == Quote) Quote = QChar();
    } else if (C == u'"' || C == u'\'') {
      Quote = C;
    } else if (C == u'(') {
      ++Depth;
    } else if (C == u')') {
      Depth = std::max(0, Depth - 1);
    } else if (C == u';' && Depth == 0) {
      Close(At);
    }
  }
  Close(Style.size());
  return Dropped ? Kept.join(u';') : Style;
}

// A drawing that declares entities may name one many times over: each name, a few characters
// of the file, stands for up to the reader's expansion limit. Refused unread when the text the
// names could stand for passes the cap, as the reader builds it in memory whole.
void CheckExpansion(const QByteArray& Document, const QXmlStreamReader& Reader) {
  qsizetype Longest = 0;
  for (const QXmlStreamEntityDeclaration& Entity : Reader.entityDeclarations()) {
    const QStringView Value = Entity.value();
    // A value naming other entities expands further, as far as the limit lets it.
    const qsizetype Length = Value.contains(u'&') || Value.contains(u'%')
                                 ? qsizetype{Reader.entityExpansionLimit()}
                                 : Value.size();
    Longest = std::max(Longest, Length);
  }
  if (Longest > 0 && Document.count('&') > MaxSvgTextBytes / Longest) {
    throw Exception("the SVG drawing is too large");
  }
}

class TRewriter {
 public:
  explicit TRewriter(const QByteArray& Document) : FDocument(Document), FReader(Document) {
    FReader.setNamespaceProcessing(false);
  }

  TLocalDrawing Run() {
    QXmlStreamWriter Writer(&FOut);
    FWriter = &Writer;
    while (!FReader.atEnd()) {
      switch (FReader.readNext()) {
        case QXmlStreamReader::DTD:
          CheckExpansion(FDocument, FReader);
          break;
        case QXmlStreamReader::StartElement:
          if (++FElements > MaxSvgElements) {
            throw Exception("the SVG drawing has too many elements");
          }
          Start();
          break;
        case QXmlStreamReader::EndElement:
          End();
          break;
        case QXmlStreamReader::Characters:
          Text();
          break;
        // An entity the reader could not expand: one never declared, which Qt SVG refuses too.
        case QXmlStreamReader::EntityReference:
          return {};
        // Nothing of the picture: xml-stylesheet (which Qt SVG follows to a file) and any other
        // instruction, comments and the DTD.
        default:
          break;
      }
      if (FOut.size() > MaxSvgTextBytes || FStyleText.size() > MaxSvgTextBytes) {
        throw Exception("the SVG drawing is too large");
      }
    }
    if (FReader.hasError()) return {};
    return {FOut, FElements};
  }

 private:
  void Start() {
    if (FSkipped > 0 || FInStyle) {
      // What a dropped element holds goes with it; Qt SVG reads a <style> only as text.
      ++FSkipped;
      return;
    }
    const QXmlStreamAttributes Attributes = FReader.attributes();
    if (NamedAs(FReader.name(), u"image")) {
      const bool Embedded =
          std::any_of(Attributes.begin(), Attributes.end(), IsLink) &&
          std::all_of(Attributes.begin(), Attributes.end(), [](const QXmlStreamAttribute& A) {
            return !IsLink(A) || IsDataUrl(A.value());
          });
      if (!Embedded) {
        ++FSkipped;
        return;
      }
    }
    FWriter->writeStartElement(FReader.qualifiedName().toString());
    for (const QXmlStreamAttribute& Attribute : Attributes) {
      QString Value = Attribute.value().toString();
      if (IsLink(Attribute)) {
        // An <image> got here with only data: links.
        if (!IsInside(Value) && !NamedAs(FReader.name(), u"image")) continue;
      } else if (!IsNamespaceDeclaration(Attribute)) {
        if (NamedAs(Attribute.name(), u"style")) {
          Value = LocalDeclarations(Value);
          if (Value.isEmpty() && !Attribute.value().isEmpty()) continue;
        } else if (LinksOut(Value, false)) {
          continue;
        }
      }
      FWriter->writeAttribute(Attribute.qualifiedName().toString(), Value);
    }
    FInStyle = NamedAs(FReader.name(), u"style");
  }

  void End() {
    if (FSkipped > 0) {
      --FSkipped;
      return;
    }
    if (FInStyle) {
      if (!SheetLinksOut(FStyleText)) FWriter->writeCharacters(FStyleText);
      FStyleText.clear();
      FInStyle = false;
    }
    FWriter->writeEndElement();
  }

  void Text() {
    if (FSkipped > 0) return;
    // A sheet is judged whole, however the reader splits its text.
    if (FInStyle) {
      FStyleText += FReader.text();
    } else if (FReader.isCDATA()) {
      FWriter->writeCDATA(FReader.text().toString());
    } else {
      FWriter->writeCharacters(FReader.text().toString());
    }
  }

  const QByteArray& FDocument;
  QXmlStreamReader FReader;
  QByteArray FOut;
  QXmlStreamWriter* FWriter = nullptr;
  // The depth inside an element left out, 0 outside any.
  int FSkipped = 0;
  qsizetype FElements = 0;
  bool FInStyle = false;
  QString FStyleText;
};

}  // namespace

TLocalDrawing WithoutExternalReferences(const QByteArray& Document) {
  return TRewriter(Document).Run();
}

}  // namespace orvi
