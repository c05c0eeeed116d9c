#pragma once

#include <QByteArray>

namespace orvi {

// The longest drawing text the viewer takes: as read from the file, once inflated, and once
// rewritten without its references.
constexpr qsizetype MaxSvgTextBytes = qsizetype{32} << 20;
// The most elements a drawing the viewer takes may have. Qt SVG keeps each as a node of its
// tree, and the painter a copy of each path it paints, however small the element's text: a few
// KiB an element, which the text's cap alone leaves unbounded. Far more than drawings made to be
// looked at have (a plot of 100,000 points), far fewer than ones made to exhaust memory.
constexpr qsizetype MaxSvgElements = qsizetype{1} << 17;

// A drawing rewritten by WithoutExternalReferences, and the number of its elements.
struct TLocalDrawing {
  QByteArray Text;
  qsizetype Elements = 0;
};

// Document as UTF-8 text with nothing that makes Qt SVG read from outside it: an <image> that is
// not a data: URL left out with all it holds, other links (href under any prefix) and url(...)
// values that do not point inside the document taken away, <style> text that imports or links
// out dropped, and no processing instructions (xml-stylesheet), comments or DTD (its entities
// are already expanded). The rest is written as it was. Empty, which Qt SVG refuses, for text
// that is not well-formed XML or names an entity that was never declared. Throws Exception when
// the rewritten text would pass MaxSvgTextBytes, or once the document has more elements than
// MaxSvgElements, those left out counted too: it is not read on after that.
TLocalDrawing WithoutExternalReferences(const QByteArray& Document);

}  // namespace orvi
