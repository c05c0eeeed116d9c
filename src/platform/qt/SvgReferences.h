#pragma once

#include <QByteArray>

namespace orvi {

// The longest drawing text the viewer takes: as read from the file, once inflated, and once
// rewritten without its references.
constexpr qsizetype MaxSvgTextBytes = qsizetype{32} << 20;

// Document as UTF-8 text with nothing that makes Qt SVG read from outside it: an <image> that is
// not a data: URL left out with all it holds, other links (href under any prefix) and url(...)
// values that do not point inside the document taken away, <style> text that imports or links
// out dropped, and no processing instructions (xml-stylesheet), comments or DTD (its entities
// are already expanded). The rest is written as it was. Empty, which Qt SVG refuses, for text
// that is not well-formed XML or names an entity that was never declared. Throws Exception when
// the rewritten text would pass MaxSvgTextBytes.
QByteArray WithoutExternalReferences(const QByteArray& Document);

}  // namespace orvi
